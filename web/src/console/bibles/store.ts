// The Bibles page's state and its work: importing a translation file, and the translation details
// dialog (edit or remove one imported translation). The list itself is the console's (every page
// shows the same translations); this reloads it after each change.
import type { TranslationMeta } from '../../bridge';
import { Store } from '../../state/store';
import { importingStatus, importStatus, liveAfterRemoval, savedNotice, skippedBooksNotice } from '../../lib/bibles';
import type { BiblesApi, Details } from './api';
import type { SetStatus } from '../status';

interface BiblesDeps {
  api: BiblesApi;
  // The file the operator picks (its absolute path), or null when cancelled.
  pick: () => Promise<string | null>;
  setTranslations: (list: TranslationMeta[]) => void;
  translations: () => TranslationMeta[];
  live: { get: () => string; set: (id: string) => void };
  setStatus: SetStatus;
  notice: {
    success: (t: string) => void;
    warning: (t: string, o?: { duration?: number }) => void;
    error: (t: string) => void;
  };
}

export class BiblesState {
  // The copy the details dialog edits, or null while it is closed.
  readonly details = new Store<Details | null>(null);

  constructor(private readonly d: BiblesDeps) {}

  async reload(): Promise<void> {
    try {
      const list = await this.d.api.list();
      if (Array.isArray(list)) this.d.setTranslations(list);
    } catch (e) {
      console.warn('list_translations', e);
    }
  }

  // Whether an import runs (the button waits for it).
  readonly importing = new Store<boolean>(false);

  // The picked file goes to the core by its path; the new translation becomes the live one.
  async importPicked(): Promise<void> {
    if (this.importing.get()) return;
    let path: string | null;
    try {
      path = await this.d.pick();
    } catch (e) {
      this.d.setStatus(importStatus({ ok: false, error: e }));
      return;
    }
    if (!path) return;
    this.importing.set(true);
    this.d.setStatus(importingStatus(path));
    try {
      const info = await this.d.api.importPath(path);
      await this.reload();
      this.d.live.set(info.id);
      // Said while the translation is still installed: removed, it is no longer loaded.
      this.d.setStatus(importStatus({ ok: true, name: info.name }), () =>
        this.d.translations().some((t) => t.id === info.id),
      );
      // Long enough to read a list of books; the log keeps it too.
      const skipped = skippedBooksNotice(info);
      if (skipped) this.d.notice.warning(skipped, { duration: 15000 });
    } catch (e) {
      this.d.setStatus(importStatus({ ok: false, error: e }));
    } finally {
      this.importing.set(false);
    }
  }

  openUrl(url: string): Promise<unknown> {
    return this.d.api.openUrl(url);
  }

  openDetails(t: TranslationMeta): void {
    this.details.set({ id: t.id, name: t.name, abbrev: t.abbrev, edition: t.edition, copyright: t.copyright });
  }

  edit(patch: Partial<Omit<Details, 'id'>>): void {
    const cur = this.details.get();
    if (cur) this.details.set({ ...cur, ...patch });
  }

  closeDetails(): void {
    this.details.set(null);
  }

  async remove(): Promise<void> {
    const t = this.details.get();
    if (!t) return;
    try {
      await this.d.api.remove(t.id);
    } catch (e) {
      this.d.notice.error(String(e));
      return;
    }
    this.d.notice.success(`Removed ${t.name}`);
    this.d.live.set(liveAfterRemoval(this.d.live.get(), t.id));
    this.details.set(null);
    await this.reload();
  }

  async save(): Promise<void> {
    const t = this.details.get();
    if (!t) return;
    try {
      await this.d.api.update(t);
    } catch (e) {
      this.d.notice.error(String(e));
      return;
    }
    this.d.notice.success(savedNotice(t.abbrev, t.name));
    this.details.set(null);
    await this.reload();
  }
}
