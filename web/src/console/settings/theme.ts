// The console look's controls over the theme rules: the current theme and the operator's own,
// read from storage when the page opens (storage is where they live), applied to this document.
import { Store } from '../../state/store';
import {
  BUILT_IN_THEMES,
  applyTheme,
  importTheme,
  importedThemeName,
  removeUserTheme,
  saveUserTheme,
  storedTheme,
  userThemes,
  type ConsoleTheme,
  type Fetcher,
} from '../../lib/theme';
import type { Prefs } from '../../lib/storage';

interface ThemeView {
  current: ConsoleTheme;
  users: ConsoleTheme[];
}

export class ThemeControls {
  readonly view: Store<ThemeView>;

  constructor(
    private readonly prefs: Prefs,
    private readonly doc: Document,
    private readonly fetcher: Fetcher,
  ) {
    this.view = new Store({ current: storedTheme(prefs), users: userThemes(prefs) });
  }

  apply(theme: ConsoleTheme): void {
    this.view.update({ current: applyTheme(this.doc, this.prefs, theme) });
  }

  // Removing the theme in use puts the default back.
  remove(name: string): void {
    const users = removeUserTheme(this.prefs, this.view.get().users, name);
    this.view.update({ users });
    if (this.view.get().current.name === name) this.apply(BUILT_IN_THEMES[0]);
  }

  // The operator's link or CSS, saved under its name and applied: the name, or the failure message.
  async importAndApply(
    text: string,
    typedName: string,
  ): Promise<{ ok: true; name: string } | { ok: false; error: string }> {
    const r = await importTheme(text, this.fetcher);
    if (!r.ok) return r;
    const users0 = this.view.get().users;
    const named = { ...r.theme, name: importedThemeName(typedName, r.theme, users0) };
    const users = saveUserTheme(this.prefs, users0, named);
    const saved = users[users.length - 1];
    this.view.update({ users });
    this.apply(saved);
    return { ok: true, name: saved.name };
  }
}
