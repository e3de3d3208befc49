// The first-run setup: which downloads it offers, and the run itself as three chains (speech models,
// the video tool, the song catalog) over an injected bridge and clock, so every ending can be played
// through with scripted events. The dialog only shows what this reports.
import type { CatalogSong, ModelProgress } from '../bridge';
import { progressMb } from './modelStatus';
import { decodeEntities } from './songs/html';

export type SetupItemId = 'nemotron' | 'whisper' | 'ytdlp' | 'veyra' | 'veyraTracks';

export interface SetupItem {
  id: SetupItemId;
  label: string;
  detail: string;
  ticked: boolean;
}

// The download sizes the dialog names. They are the published sizes of the models' own releases;
// the archives this build fetches (beside their addresses in src/models) are not measured here.
const MODEL_SIZES = { nemotron: '650 MB', 'small.en': '465 MB', 'base.en': '140 MB' } as const;

export function setupItems(streaming: boolean, defaultModel: string): SetupItem[] {
  const whisperSize = defaultModel === 'small.en' ? MODEL_SIZES['small.en'] : MODEL_SIZES['base.en'];
  const items: SetupItem[] = [];
  if (streaming)
    items.push({
      id: 'nemotron',
      label: 'Nemotron speech model',
      detail: `Hears Bible references in about a second, offline. ${MODEL_SIZES.nemotron}.`,
      ticked: true,
    });
  items.push(
    {
      id: 'whisper',
      label: 'Whisper speech model',
      detail: `${streaming ? 'A slower backup to Nemotron. ' : 'Hears Bible references, offline. '}${whisperSize}.`,
      ticked: !streaming,
    },
    {
      id: 'ytdlp',
      label: 'YouTube downloader (yt-dlp)',
      detail: 'Search and download YouTube videos on the Media page. 15 to 35 MB.',
      ticked: true,
    },
    {
      id: 'veyra',
      label: 'VeyraMusic songs and lyrics',
      detail: 'The church’s song repository: about 400 songs into the song library.',
      ticked: true,
    },
    {
      id: 'veyraTracks',
      label: 'VeyraMusic backing tracks',
      detail: 'Every backing track, about 450 files and several GB. Downloads one at a time in the background.',
      ticked: false,
    },
  );
  return items;
}

export type RunState =
  | { state: 'none' }
  | { state: 'working'; note?: string }
  | { state: 'done'; note?: string }
  | { state: 'failed'; note: string };

// What the run needs of the world. Subscriptions answer their unsubscribe (or fail).
export interface SetupBridge<SongT = unknown> {
  onModelProgress(cb: (p: ModelProgress) => void): Promise<() => void>;
  onModelReady(cb: (id: string) => void): Promise<() => void>;
  ensureModel(model: string): Promise<unknown>;
  installYtdlp(): Promise<unknown>;
  catalog(): Promise<CatalogSong[]>;
  fetchAudio(args: { key: string; url: string; folder: string; title: string }): Promise<unknown>;
  // The catalog-to-song conversion and the library's song import (which skips songs whose source is
  // already there); the number actually added.
  toSongs(catalog: CatalogSong[]): SongT[];
  addSongs(songs: SongT[]): Promise<number> | number;
  chooseModel(model: string): void;
  // A model wait began: the Settings line follows that download from now on.
  following?(model: string): void;
  log(message: string): void;
}

export interface Clock {
  setTimeout(fn: () => void, ms: number): unknown;
  clearTimeout(handle: unknown): void;
}

const realClock: Clock = {
  setTimeout: (fn, ms) => setTimeout(fn, ms),
  clearTimeout: (h) => clearTimeout(h as ReturnType<typeof setTimeout>),
};

// A download that says nothing for this long has stopped reaching us (the worker could not start,
// or the program lost it): the wait ends as an error instead of holding the dialog for ever.
export const SILENT_WAIT_MS = 60_000;
export const SILENT_WAIT_ERROR = 'No word from the download for 60 s. It may still be running: see Settings.';

function errorText(e: unknown): string {
  const text = e instanceof Error ? e.message : typeof e === 'string' ? e : String(e);
  return text.replace(/^Error: /, '');
}

// Whether an event belongs to the download of `model`: one that names another model does not; one
// that names none (an older core) counts for every wait.
export function ownEvent(p: { model?: string }, model: string): boolean {
  return p.model === undefined || p.model === model;
}

// Waits until `model` is ready. Rejects with the download's error, the silence error, or the failure
// to subscribe or to ask. `note` gets the progress texts.
async function waitForModel(
  model: string,
  bridge: SetupBridge<unknown>,
  clock: Clock,
  note: (text: string) => void,
): Promise<void> {
  const stops: (() => void)[] = [];
  let timer: unknown = null;
  let finish!: (error: string | null) => void;
  const ended = new Promise<void>((resolve, reject) => {
    finish = (error) => {
      finish = () => undefined;
      if (timer !== null) clock.clearTimeout(timer);
      for (const s of stops) s();
      if (error === null) resolve();
      else reject(error);
    };
  });
  const heard = () => {
    if (timer !== null) clock.clearTimeout(timer);
    timer = clock.setTimeout(() => finish(SILENT_WAIT_ERROR), SILENT_WAIT_MS);
  };
  try {
    stops.push(
      await bridge.onModelReady((id) => {
        if (id === model) finish(null);
      }),
    );
    stops.push(
      await bridge.onModelProgress((p) => {
        if (!ownEvent(p, model)) return;
        heard();
        if (p.status === 'error') finish(p.error || 'download failed');
        else if (p.status === 'progress' && p.total) note(progressMb(p.loaded, p.total));
        else if (p.status === 'unpacking') note('unpacking…');
      }),
    );
    heard();
    bridge.following?.(model);
    await bridge.ensureModel(model);
  } catch (e) {
    finish(errorText(e));
  }
  return ended;
}

interface SetupRun {
  // Resolves when every chain has ended (each step done or failed).
  done: Promise<void>;
}

// Runs the ticked items: three chains at once, the steps of a chain one after another. `update`
// hears every item's state as it changes.
export function runSetup<SongT>(
  o: {
    ticked: ReadonlySet<SetupItemId>;
    offered: readonly SetupItemId[];
    defaultModel: string;
    bridge: SetupBridge<SongT>;
    clock?: Clock;
  },
  update: (id: SetupItemId, state: RunState) => void,
): SetupRun {
  const { bridge } = o;
  const clock = o.clock ?? realClock;
  const wanted = (id: SetupItemId) => o.offered.includes(id) && o.ticked.has(id);

  // One step: working, then done with its note or failed with its message (logged).
  const step = async (id: SetupItemId, work: (note: (text: string) => void) => Promise<string | undefined>) => {
    if (!wanted(id)) return false;
    update(id, { state: 'working' });
    try {
      const note = await work((text) => update(id, { state: 'working', note: text }));
      update(id, note ? { state: 'done', note } : { state: 'done' });
      return true;
    } catch (e) {
      const message = errorText(e);
      bridge.log(`setup: ${id} failed: ${message}`);
      update(id, { state: 'failed', note: message });
      return false;
    }
  };

  const models = async () => {
    const nemotron = await step('nemotron', async (note) => {
      await waitForModel('nemotron-160', bridge, clock, note);
      bridge.chooseModel('nemotron-160');
      return undefined;
    });
    await step('whisper', async (note) => {
      await waitForModel(o.defaultModel, bridge, clock, note);
      if (!nemotron) bridge.chooseModel(o.defaultModel);
      return undefined;
    });
  };

  const videoTool = async () => {
    await step('ytdlp', async () => {
      await bridge.installYtdlp();
      return undefined;
    });
  };

  // Read once for both steps; a failed read is read again by the next step that needs it.
  let read: Promise<CatalogSong[]> | null = null;
  const catalog = () => {
    read ??= bridge.catalog().catch((e: unknown) => {
      read = null;
      throw e;
    });
    return read;
  };
  const songs = async () => {
    await step('veyra', async () => {
      const added = await bridge.addSongs(bridge.toSongs(await catalog()));
      return `${added} songs added`;
    });
    await step('veyraTracks', async () => {
      const tracks = (await catalog()).filter((s) => typeof s.url === 'string' && s.url !== '');
      for (const s of tracks)
        await bridge.fetchAudio({
          key: s.url,
          url: s.url,
          folder: 'instrumental-audio',
          title: decodeEntities(String(s.title ?? '')).trim(),
        });
      return `${tracks.length} tracks queued; see the Media page`;
    });
  };

  return { done: Promise.all([models(), videoTool(), songs()]).then(() => undefined) };
}

// The first-run check once the operator's library has loaded: a library with songs marks setup as
// done, an empty one opens the dialog; nothing when setup was done before.
export function firstRunAction(setupDone: boolean, songCount: number): 'open' | 'mark-done' | 'nothing' {
  if (setupDone) return 'nothing';
  return songCount > 0 ? 'mark-done' : 'open';
}
