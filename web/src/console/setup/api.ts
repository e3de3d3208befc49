// The setup dialog's calls to the core and the two library operations it borrows.
//
// SLOT (song library): the Service page owns the operator's library and offers `onAddSongs`; the
// catalog-to-song conversion is the Media page's (`catalogSongs`). Until the library is wired here
// (`libraryOps` below, set once by its owner with `provideLibraryOps`), the setup uses the small
// stand-in in this file, which reads and writes the stored library directly.
import type { Caller, CatalogSong, CommandName } from '../../bridge';
import { events } from '../../state/events';
import type { SetupBridge } from '../../lib/setup';
import type { Song } from '../../lib/songs';
import { catalogSongs } from '../../lib/songs/catalog';

interface LibraryOps {
  // Appends the songs, skipping those whose `source` the library already holds; the number added.
  addSongs(songs: Song[]): Promise<number> | number;
  // Catalog entries with lyrics, converted; only songs with at least one section.
  catalogToSongs(catalog: CatalogSong[]): Song[];
  // The number of songs in the library once it has loaded (the first-run check), or null when the
  // library did not load.
  loadedSongCount(): Promise<number | null>;
}

// --- stand-ins until the library's owner provides the real operations ----------------------------

function libraryText(text: string): { songs: Song[]; rest: Record<string, unknown> } {
  if (!text.trim()) return { songs: [], rest: {} };
  const doc = JSON.parse(text) as Record<string, unknown>;
  return { songs: Array.isArray(doc.songs) ? (doc.songs as Song[]) : [], rest: doc };
}

function standInLibrary(call: Caller<CommandName>): LibraryOps {
  return {
    async addSongs(songs) {
      const { songs: have, rest } = libraryText(await call('load_library', {}));
      const sources = new Set(have.map((s) => s.source).filter(Boolean));
      const added = songs.filter((s) => s.source === undefined || !sources.has(s.source));
      await call('save_library', { json: JSON.stringify({ ...rest, songs: [...have, ...added] }) });
      return added.length;
    },
    // The Media page's conversion of catalog rows into library songs.
    catalogToSongs: catalogSongs,
    async loadedSongCount() {
      try {
        return libraryText(await call('load_library', {})).songs.length;
      } catch {
        return null;
      }
    },
  };
}

let provided: ((call: Caller<CommandName>) => LibraryOps) | null = null;

// For the library's owner: the real operations in place of the stand-ins.
export function provideLibraryOps(make: (call: Caller<CommandName>) => LibraryOps): void {
  provided = make;
}

export function libraryOps(call: Caller<CommandName>): LibraryOps {
  return provided ? provided(call) : standInLibrary(call);
}

// Resolves with the unsubscribe once the page is subscribed; a failed subscription rejects.
async function subscribed(stop: () => void, ready: Promise<void>): Promise<() => void> {
  try {
    await ready;
  } catch (e) {
    stop();
    throw e;
  }
  return stop;
}

export function setupBridge(
  call: Caller<CommandName>,
  o: { chooseModel: (m: string) => void; following: (m: string) => void; log: (m: string) => void },
): SetupBridge<Song> {
  const lib = libraryOps(call);
  return {
    onModelProgress: (cb) => subscribed(events().on('model-progress', cb), events().store('model-progress').ready()),
    onModelReady: (cb) => subscribed(events().on('model-ready', cb), events().store('model-ready').ready()),
    ensureModel: (model) => call('ensure_model', { model }),
    installYtdlp: () => call('install_ytdlp', {}),
    catalog: () => call('veyra_catalog', { refresh: false }),
    fetchAudio: (a) => call('fetch_audio', a),
    toSongs: (c) => lib.catalogToSongs(c),
    addSongs: (s) => lib.addSongs(s),
    chooseModel: o.chooseModel,
    following: o.following,
    log: o.log,
  };
}
