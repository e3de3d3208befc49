// The output look's one owner. The saved look is what the operator set on the Look page (stored
// under "quelt-output-theme", laid over the default at start); the effective look is the saved
// one with the running service item's own background laid over it, and is what the output window
// is sent, every time either changes. Other pages read and change the look only through this.
import { assetUrl, type Caller } from '../../bridge';
import { lookToStore, namesToRebuild, shownLook, type Look } from '../../lib/lookEdit';
import { KEYS, type Prefs } from '../../lib/storage';
import { Store } from '../../state/store';
import { mergeLook, readStoredLook } from '../../slides/look';

interface LookState {
  saved: Look;
  // The running service item's own look fields, while it is live.
  override: Partial<Look> | null;
  // Background files (by file name or address) known not to be on this computer.
  missing: ReadonlySet<string>;
  // The look shown on the output and the Live and Service previews.
  effective: Look;
}

interface LookDeps {
  prefs: Prefs;
  call: Caller<'media_path'>;
  send: (look: Look) => void;
  // A save that failed (the page storage is full); said once until a save works again.
  saveFailed: (text: string) => void;
  saved?: () => void;
}

// What the Service page uses to give a live item its own background.
interface LookOverride {
  setOverride(fields: Partial<Look> | null): void;
  clearOverride(): void;
}

const isObject = (v: unknown): v is Record<string, unknown> => typeof v === 'object' && v !== null && !Array.isArray(v);

function effectiveOf(saved: Look, override: Partial<Look> | null, missing: ReadonlySet<string>): Look {
  const merged = override ? mergeLook({ ...saved, ...override }) : saved;
  return shownLook(merged, missing);
}

export const SAVE_FAILED =
  'The look could not be saved on this computer (its page storage is full). It stays in force until the program ends; use smaller pictures.';

export class LookStore implements LookOverride {
  readonly state: Store<LookState>;
  private failing = false;
  private holding = false;

  constructor(private readonly d: LookDeps) {
    const saved = mergeLook(readStoredLook(d.prefs.getJson<Record<string, unknown>>(KEYS.outputTheme, {}, isObject)));
    this.state = new Store<LookState>({
      saved,
      override: null,
      missing: new Set(),
      effective: effectiveOf(saved, null, new Set()),
    });
  }

  saved(): Look {
    return this.state.get().saved;
  }

  effective(): Look {
    return this.state.get().effective;
  }

  // Files of a stored look are named by their place in the data folder: their addresses for this
  // run are asked for once at start. A file that is gone leaves the default background shown.
  async restore(): Promise<void> {
    const names = namesToRebuild(this.saved());
    if (names.length === 0) return;
    const fixed: Partial<Look> = {};
    const gone: string[] = [];
    await Promise.all(
      names.map(async ({ field, name }) => {
        try {
          fixed[field] = assetUrl(await this.d.call('media_path', { rel: name }));
        } catch {
          gone.push(name.slice(name.indexOf('/') + 1));
        }
      }),
    );
    const missing = new Set([...this.state.get().missing, ...gone]);
    this.apply({ saved: { ...this.saved(), ...fixed }, missing });
  }

  setSaved(look: Look): void {
    const saved = mergeLook(look);
    // A background chosen anew is on this computer again; any other change (a corner, the
    // dimming) leaves a removed one removed.
    const missing = new Set(this.state.get().missing);
    const before = this.saved();
    const chosen = saved.bgFile !== before.bgFile || saved.image !== before.image || saved.video !== before.video;
    if (chosen && typeof saved.bgFile === 'string') missing.delete(saved.bgFile);
    this.apply({ saved, missing });
    this.store(saved);
  }

  // The look the output takes for a service item with these own background fields (none: the
  // saved look), drawn as the output would draw it; the Service page's thumbnails use it.
  lookFor(fields: Partial<Look> | null | undefined): Look {
    const { saved, missing } = this.state.get();
    return effectiveOf(saved, fields && Object.keys(fields).length ? fields : null, missing);
  }

  setOverride(fields: Partial<Look> | null): void {
    this.apply({ override: fields && Object.keys(fields).length ? { ...fields } : null });
  }

  clearOverride(): void {
    this.setOverride(null);
  }

  // A background file was removed from this computer while a look may still name it.
  markMissing(file: string): void {
    const missing = new Set(this.state.get().missing);
    missing.add(file);
    this.apply({ missing });
  }

  // The output window asked again (it reloaded, or the console started).
  send(): void {
    this.d.send(this.effective());
  }

  // While held, the look changes without going to the output; release sends it once. A page that
  // loads holds it until it is whole (its files' addresses rebuilt, the running item's background
  // laid over it): the wall never shows the half-made look in between.
  hold(): void {
    this.holding = true;
  }

  release(): void {
    if (!this.holding) return;
    this.holding = false;
    this.send();
  }

  private apply(patch: Partial<Omit<LookState, 'effective'>>): void {
    const before = this.state.get();
    const next = { ...before, ...patch };
    const effective = effectiveOf(next.saved, next.override, next.missing);
    this.state.set({ ...next, effective });
    if (!this.holding && JSON.stringify(effective) !== JSON.stringify(before.effective)) this.d.send(effective);
  }

  private store(look: Look): void {
    let text: string;
    try {
      text = JSON.stringify(lookToStore(look));
    } catch {
      return;
    }
    const ok = this.d.prefs.trySetText(KEYS.outputTheme, text);
    if (!ok && !this.failing) this.d.saveFailed(SAVE_FAILED);
    if (ok && this.failing) this.d.saved?.();
    this.failing = !ok;
  }
}
