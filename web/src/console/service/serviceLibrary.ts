// The library document: the song library and the orders of service the console keeps in one file,
// loaded once and saved 400 ms after each change (never after a load that failed), with the edits
// of its items and songs. It knows nothing of slides or of what is live: it says when the open
// agenda or the songs changed, and the facade over it has the slides computed again.
import type { MediaItem } from '../../bridge';
import {
  addSongs,
  backgroundFiles,
  currentAgenda,
  droppedNotice,
  dropsAnything,
  emptyLibrary,
  insertItem,
  libraryForStorage,
  makeItem,
  newAgenda,
  newId,
  newMediaItemId,
  readLibrary,
  withBackgroundAddress,
  type Agenda,
  type AgendaItem,
  type ItemKind,
  type LibraryDrops,
  type SongLibrary,
} from '../../lib/service/library';
import { LibrarySaver } from '../../lib/service/saver';
import { exportText, readCatalog, readPlain } from '../../lib/songs';
import type { Song } from '../../lib/songs/types';
import {
  importStatus,
  mergeImported,
  NO_SECTION,
  NO_SONGS,
  notReadNotice,
  SONG_TEMPLATE,
  type NotReadFile,
} from '../../lib/service/songImport';
import { Store } from '../../state/store';
import type { ServiceDeps, ServiceView } from './deps';

export const NO_AGENDA = 'Open or create a service on the Service page first.';
const SAVED_AGAIN = 'The song library is saved again: every change is stored.';

type LibraryDeps = Pick<
  ServiceDeps,
  'call' | 'now' | 'setStatus' | 'notices' | 'address' | 'log' | 'setTimer' | 'clearTimer'
>;

export class ServiceLibrary {
  readonly library = new Store<SongLibrary>(emptyLibrary());
  // The song editor while it is open: the song edited (null for a new one) and its text.
  readonly editor = new Store<{ songId: string | null; text: string } | null>(null);
  readonly saver: LibrarySaver;
  // The song list's search box ("Song" under "Add to the service" puts the cursor there).
  readonly songSearch: { current: HTMLInputElement | null } = { current: null };
  private loadedWith: (count: number | null) => void = () => undefined;
  private readonly loadedCount = new Promise<number | null>((resolve) => (this.loadedWith = resolve));

  // `view` gets whether the library loaded; `changed` hears that the open agenda or the songs
  // are not what they were.
  constructor(
    private readonly d: LibraryDeps,
    private readonly view: Store<ServiceView>,
    private readonly changed: () => void,
  ) {
    this.saver = new LibrarySaver({
      save: (json) => d.call('save_library', { json }),
      failed: (e) => d.setStatus(`Could not save the song library: ${e}`),
      savedAgain: () => d.setStatus(SAVED_AGAIN),
      setTimer: d.setTimer ?? ((fn, ms) => setTimeout(fn, ms)),
      clearTimer: d.clearTimer ?? ((h) => clearTimeout(h as ReturnType<typeof setTimeout>)),
    });
  }

  // True once the library is loaded and its backgrounds have this run's addresses.
  async load(): Promise<boolean> {
    let text: string;
    try {
      text = await this.d.call('load_library', {});
    } catch (e) {
      this.loadFailed(String(e));
      return false;
    }
    const r = readLibrary(text, () => newId(this.d.now()));
    if (!r.ok) {
      this.loadFailed(r.error);
      return false;
    }
    // What was left out is lost to the next save unless the text as it was is kept: the first save
    // is this one, which sets the stored library aside (never over an earlier one) instead of
    // rotating it into the backup, the last good library.
    const kept = dropsAnything(r.dropped) ? await this.keepAside(r.library, r.dropped) : null;
    if (kept !== false) this.saver.enable();
    // Kept aside, the library as read is stored already: saving it again would only rotate the
    // last good library out of the backup.
    this.set(r.library, kept === null);
    this.view.update({ loaded: true });
    this.loadedWith(r.library.songs.length);
    await this.rebuildBackgrounds();
    return true;
  }

  // False when the stored text could not be kept aside: nothing is saved in this run then.
  private async keepAside(library: SongLibrary, dropped: LibraryDrops): Promise<boolean> {
    let kept: string | null;
    try {
      kept = await this.d.call('save_library', { json: JSON.stringify(libraryForStorage(library)), setAside: true });
    } catch (e) {
      const text = droppedNotice(dropped, { error: String(e) });
      this.d.notices.warning(text, { duration: Infinity, closeButton: true });
      this.view.update({ notSaving: 'Parts of the song library could not be read', loaded: true });
      return false;
    }
    const as = kept ? (kept.split('/').pop() ?? kept) : '';
    this.d.notices.warning(droppedNotice(dropped, { as }), { duration: Infinity, closeButton: true });
    return true;
  }

  private loadFailed(error: string): void {
    const text = `Could not load the song library: ${error}`;
    this.d.setStatus(text);
    this.d.notices.warning(`${text}. Changes are not being saved until the console starts again.`);
    this.view.update({ notSaving: text, loaded: true });
    this.loadedWith(null);
  }

  // The number of songs once the library has loaded, or null when it did not load.
  loadedSongCount(): Promise<number | null> {
    return this.loadedCount;
  }

  set(next: SongLibrary, save = true): void {
    const before = this.library.get();
    this.library.set(next);
    if (save) this.saver.changed(() => JSON.stringify(libraryForStorage(this.library.get())));
    if (currentAgenda(before) !== currentAgenda(next) || before.songs !== next.songs) this.changed();
  }

  update(change: (lib: SongLibrary) => SongLibrary): void {
    this.set(change(this.library.get()));
  }

  flush(): Promise<void> {
    return this.saver.flush();
  }

  // Addresses of item backgrounds are this run's: rebuilt from their file names.
  private async rebuildBackgrounds(): Promise<void> {
    for (const rel of backgroundFiles(this.library.get())) {
      try {
        const address = this.d.address(await this.d.call('media_path', { rel }));
        this.library.set(withBackgroundAddress(this.library.get(), rel, address));
      } catch (e) {
        this.d.log('warn', `item background ${rel}: ${String(e)}`);
      }
    }
  }

  agenda(): Agenda | null {
    return currentAgenda(this.library.get());
  }

  items(): AgendaItem[] {
    return this.agenda()?.items ?? [];
  }

  item(id: string | null): AgendaItem | undefined {
    return id ? this.items().find((i) => i.id === id) : undefined;
  }

  // Every item id of every agenda (readings of items no longer in any are forgotten).
  allItemIds(): Set<string> {
    return new Set(this.library.get().agendas.flatMap((a) => (Array.isArray(a.items) ? a.items.map((i) => i.id) : [])));
  }

  // --- the items of the open agenda -----------------------------------------------------------------

  setItems(change: (items: AgendaItem[]) => AgendaItem[]): void {
    this.update((lib) => {
      const a = currentAgenda(lib);
      if (!a) return lib;
      const agenda = { ...a, items: change(a.items) };
      return { ...lib, agendas: lib.agendas.map((x) => (x.id === a.id ? agenda : x)) };
    });
  }

  // A new item after `after` (at the end when that is not in the agenda); null with no agenda.
  addItem(kind: ItemKind, after: string | null, title?: string, own: Partial<AgendaItem> = {}): AgendaItem | null {
    if (!this.agenda()) return null;
    const item = makeItem(kind, newId(this.d.now()), title, own);
    this.setItems((items) => insertItem(items, item, after));
    return item;
  }

  // The patch's fields replace the item's; a field given as undefined is removed.
  editItem(id: string, patch: Partial<AgendaItem>): void {
    this.setItems((items) =>
      items.map((i) => {
        if (i.id !== id) return i;
        const out: Record<string, unknown> = { ...i };
        for (const [k, v] of Object.entries(patch)) {
          if (v === undefined) delete out[k];
          else out[k] = v;
        }
        return out as unknown as AgendaItem;
      }),
    );
  }

  removeItem(id: string): void {
    this.setItems((items) => items.filter((i) => i.id !== id));
  }

  newService(from?: Agenda): void {
    this.update((lib) => newAgenda(lib, this.d.now(), from));
  }

  openService(id: string): void {
    this.update((lib) => ({ ...lib, currentAgendaId: id }));
  }

  // --- songs ----------------------------------------------------------------------------------------

  editSong(songId: string | null): void {
    const song = songId ? this.library.get().songs.find((s) => s.id === songId) : undefined;
    this.editor.set({ songId: song?.id ?? null, text: song ? exportText(song) : SONG_TEMPLATE });
  }

  closeEditor(): void {
    this.editor.set(null);
  }

  // The editor's text read back: the labelled reader for a song with a source, else the plain one.
  saveSong(text: string): boolean {
    const ed = this.editor.get();
    const old = ed?.songId ? this.library.get().songs.find((s) => s.id === ed.songId) : undefined;
    const read = old?.source !== undefined ? readCatalog(text) : readPlain(text);
    if (read.sections.length === 0) {
      this.d.setStatus(NO_SECTION);
      return false;
    }
    if (old) {
      const edited: Song = {
        ...old,
        title: read.title,
        sections: read.sections,
        ...(old.source !== undefined ? { order: read.order } : {}),
      };
      this.update((lib) => ({ ...lib, songs: lib.songs.map((s) => (s.id === old.id ? edited : s)) }));
    } else {
      this.update((lib) => ({ ...lib, songs: [...lib.songs, { ...read, id: newId(this.d.now()) }] }));
    }
    this.editor.set(null);
    return true;
  }

  // Songs from files: titles compared with the library as it was before the import. The files
  // that gave no song are named in a warning beside the status.
  importSongs(found: readonly Song[], notRead: readonly NotReadFile[] = []): void {
    const warning = notReadNotice(notRead);
    if (warning) this.d.notices.warning(warning);
    if (found.length === 0) {
      this.d.setStatus(NO_SONGS);
      return;
    }
    const r = mergeImported(this.library.get().songs, found);
    if (r.add.length) this.update((lib) => ({ ...lib, songs: [...lib.songs, ...r.add] }));
    this.d.setStatus(importStatus(r.add.length, r.skipped));
  }

  focusSongSearch(): void {
    this.songSearch.current?.focus();
  }

  // --- for the other pages --------------------------------------------------------------------------

  addSongs(songs: readonly Song[]): number {
    const r = addSongs(this.library.get(), songs);
    if (r.added) this.set(r.library);
    return r.added;
  }

  // An item the Media page made (its own id, kind, title and media id), at the end of the open
  // service.
  appendItem(item: AgendaItem): boolean {
    if (!this.agenda()) return false;
    this.setItems((items) => [...items, item]);
    return true;
  }

  addToService(m: MediaItem): boolean {
    const a = this.agenda();
    if (!a) {
      this.d.notices.error(NO_AGENDA);
      return false;
    }
    const item: AgendaItem = {
      id: newMediaItemId(),
      kind: m.kind === 'video' ? 'video' : 'audio',
      title: m.title,
      mediaId: m.id,
    };
    this.setItems((items) => [...items, item]);
    this.d.notices.success(`Added “${m.title}” to ${a.name}.`);
    return true;
  }
}
