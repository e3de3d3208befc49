// The console's preferences in the page's local storage. Storage can be missing (a locked-down
// web view), full, or hold text another version wrote; none of that may stop the console from
// starting, so every access is guarded and a failed read gives the default.

export const KEYS = {
  uiTheme: 'orvane-ui-theme',
  uiThemes: 'orvane-ui-themes',
  uiMode: 'orvane-ui-mode',
  lastSlide: 'orvane-last-slide',
  outputTheme: 'quelt-output-theme',
  versesPerSlide: 'orvane-verses-per-slide',
  translationLabel: 'orvane-translation-label',
  audioVolume: 'orvane-audio-volume',
  mediaSource: 'media-source',
  model: 'orvane-model',
  setupDone: 'orvane-setup-done',
  livePosition: 'orvane-live-position',
  // Where the quotation worker fetches its model from (the host and the repository id).
  modelHost: 'orvane-model-host',
  embedModel: 'orvane-embed-model',
} as const;

// The older name of the mode key, read when the current one is absent or empty.
export const LEGACY_MODE_KEY = 'quelt-theme';

export interface KeyValueStore {
  getItem(key: string): string | null;
  setItem(key: string, value: string): void;
  removeItem(key: string): void;
}

function pageStorage(): KeyValueStore | null {
  try {
    return typeof localStorage === 'undefined' ? null : localStorage;
  } catch {
    // Reading the property itself throws where storage is disabled.
    return null;
  }
}

export class Prefs {
  constructor(private readonly store: () => KeyValueStore | null = pageStorage) {}

  getText(key: string): string | null {
    try {
      return this.store()?.getItem(key) ?? null;
    } catch {
      return null;
    }
  }

  setText(key: string, value: string): void {
    this.trySetText(key, value);
  }

  // False when the value could not be stored (storage full, refused or missing): the value in
  // memory stays in force for this run, and callers whose loss matters say so.
  trySetText(key: string, value: string): boolean {
    try {
      const s = this.store();
      if (!s) return false;
      s.setItem(key, value);
      return true;
    } catch {
      return false;
    }
  }

  remove(key: string): void {
    try {
      this.store()?.removeItem(key);
    } catch {
      // As above.
    }
  }

  // The parsed value when it parses and `accept` takes it; otherwise the default.
  getJson<T>(key: string, fallback: T, accept: (v: unknown) => v is T): T {
    const text = this.getText(key);
    if (text == null) return fallback;
    try {
      const v: unknown = JSON.parse(text);
      return accept(v) ? v : fallback;
    } catch {
      return fallback;
    }
  }

  setJson(key: string, value: unknown): void {
    let text: string;
    try {
      text = JSON.stringify(value);
    } catch {
      return;
    }
    this.setText(key, text);
  }

  // One of `allowed`, else the default.
  getChoice<T extends string>(key: string, allowed: readonly T[], fallback: T): T {
    const v = this.getText(key);
    return v != null && (allowed as readonly string[]).includes(v) ? (v as T) : fallback;
  }
}

export const prefs = new Prefs();

// --- the values this console reads --------------------------------------------------------------

export type LabelPref = 'abbrev' | 'name';

// The speech model when none is chosen, and in place of a chosen engine this build lacks.
export const DEFAULT_MODEL = 'base.en';

// The model to listen with: the stored choice, unless the engines the core reports lack it.
export function speechModel(stored: string | null, engines: Record<string, boolean> | null = null): string {
  const model = stored || DEFAULT_MODEL;
  return model.startsWith('nemotron') && engines?.nemotron === false ? DEFAULT_MODEL : model;
}

interface StoredSlide {
  slide: { kind: string; title: string; body: string; sub: string };
  at: number;
}

const RESTORE_WINDOW_MS = 3 * 60 * 60 * 1000;

function isStoredSlide(v: unknown): v is StoredSlide {
  if (typeof v !== 'object' || v === null) return false;
  const o = v as Record<string, unknown>;
  const s = o.slide as Record<string, unknown> | null | undefined;
  return (
    typeof o.at === 'number' &&
    typeof s === 'object' &&
    s !== null &&
    ['kind', 'title', 'body', 'sub'].every((k) => typeof s[k] === 'string')
  );
}

// The slide to put back at start: one stored at most three hours ago, else none.
export function slideToRestore(p: Prefs, now: number): StoredSlide['slide'] | null {
  const stored = p.getJson<StoredSlide | null>(KEYS.lastSlide, null, (v): v is StoredSlide | null => isStoredSlide(v));
  if (!stored) return null;
  const age = now - stored.at;
  return age >= 0 && age <= RESTORE_WINDOW_MS ? stored.slide : null;
}
