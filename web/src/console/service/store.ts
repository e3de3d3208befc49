// The Service page's state, outside React: the library document (loaded once, saved 400 ms after
// each change), the selection and the live position, the slides of the open agenda, and the
// operations that run the service through the screen. The page's components read slices of these
// stores; other pages (Media, the first-run setup) use onAddSongs and onAddToService.
import type { MediaItem, TranslationMeta, VerseHit } from '../../bridge';
import { itemAudio } from '../../lib/service/audio';
import {
  addSongs,
  backgroundFiles,
  currentAgenda,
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
  type SongLibrary,
} from '../../lib/service/library';
import { nextPreview, positionToRestore, step, type LivePosition, type NextUp } from '../../lib/service/navigation';
import { LibrarySaver } from '../../lib/service/saver';
import { computeSlides, ScriptureCache, type ServiceSlide, type SlidesById } from '../../lib/service/slides';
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
import { KEYS, type Prefs } from '../../lib/storage';
import type { VersesMode } from '../../lib/verseGrouping';
import { Store } from '../../state/store';
import type { Screen } from '../screen';
import { slideArgs } from '../screen';
import { nativeDialogs, type Dialogs, type ServiceCaller } from './api';
import { noAudio, type ServiceHooks } from './hooks';

export interface Notices {
  success(text: string, options?: { duration?: number; action?: { label: string; onClick: () => void } }): unknown;
  warning(text: string, options?: { duration?: number }): unknown;
  error(text: string): unknown;
}

export interface ServiceDeps {
  call: ServiceCaller;
  screen: Screen;
  showVerse: (hit: VerseHit) => Promise<void>;
  prefs: Prefs;
  now: () => number;
  setStatus: (text: string) => void;
  notices: Notices;
  translations: () => TranslationMeta[];
  liveTranslation: () => string;
  versesPerSlide: () => VersesMode;
  address: (path: string) => string;
  dialogs?: Dialogs;
  log: (level: 'info' | 'warn' | 'error', message: string) => void;
  setTimer?: (fn: () => void, ms: number) => unknown;
  clearTimer?: (handle: unknown) => void;
}

export interface ServiceView {
  selectedId: string | null;
  live: LivePosition | null;
  // Set when the library could not be loaded: nothing is saved this run.
  notSaving: string | null;
  loaded: boolean;
}

// What the Media page and the first-run setup use of the library: read it, add songs (a song
// whose source is already in the library is skipped) and add a media item to the open service.
export interface LibraryOperations {
  readonly library: Store<SongLibrary>;
  onAddSongs(songs: readonly Song[]): number;
  onAddToService(item: MediaItem): boolean;
}

function sameSlides(a: readonly ServiceSlide[], b: readonly ServiceSlide[]): boolean {
  return (
    a.length === b.length &&
    a.every((x, i) => {
      const y = b[i];
      return (
        x.kind === y.kind &&
        x.title === y.title &&
        x.body === y.body &&
        x.sub === y.sub &&
        x.label === y.label &&
        x.hit === y.hit
      );
    })
  );
}

// The slides of items whose slides came out the same stay the same objects, so what shows them
// is not drawn again (an edit of one item's title redraws that item's slides only).
export function keepUnchanged(before: SlidesById, after: SlidesById): SlidesById {
  const out = new Map<string, readonly ServiceSlide[]>();
  for (const [id, slides] of after) {
    const old = before.get(id);
    out.set(id, old && old !== slides && sameSlides(old, slides) ? old : slides);
  }
  return out;
}

export const NO_AGENDA = 'Open or create a service on the Service page first.';
export const SERMON_STATUS = 'Sermon: listening, verses go on screen as they are named.';
export const SAVED_AGAIN = 'The song library is saved again: every change is stored.';

export class ServiceState implements LibraryOperations {
  readonly library = new Store<SongLibrary>(emptyLibrary());
  readonly view = new Store<ServiceView>({ selectedId: null, live: null, notSaving: null, loaded: false });
  readonly slides = new Store<SlidesById>(new Map());
  readonly media = new Store<MediaItem[]>([]);
  // The song editor while it is open: the song edited (null for a new one) and its text.
  readonly editor = new Store<{ songId: string | null; text: string } | null>(null);
  readonly hooks: ServiceHooks;
  readonly saver: LibrarySaver;
  readonly dialogs: Dialogs;
  private readonly cache: ScriptureCache;
  private generation = 0;
  private computing: Promise<unknown> = Promise.resolve();
  // The song list's search box ("Song" under "Add to the service" puts the cursor there).
  readonly songSearch: { current: HTMLInputElement | null } = { current: null };
  private loadedWith: (count: number | null) => void = () => undefined;
  private readonly loadedCount = new Promise<number | null>((resolve) => (this.loadedWith = resolve));
  // A song double-clicked in the list: live once its slides are there.
  private liveWhenReady: string | null = null;

  constructor(private readonly d: ServiceDeps) {
    this.cache = new ScriptureCache(d.call);
    this.dialogs = d.dialogs ?? nativeDialogs;
    this.hooks = {
      audio: noAudio,
      look: () => undefined,
      listening: {
        running: () => false,
        sermonItem: async () => undefined,
      },
    };
    this.saver = new LibrarySaver({
      save: (json) => d.call('save_library', { json }),
      failed: (e) => d.setStatus(`Could not save the song library: ${e}`),
      savedAgain: () => d.setStatus(SAVED_AGAIN),
      setTimer: d.setTimer ?? ((fn, ms) => setTimeout(fn, ms)),
      clearTimer: d.clearTimer ?? ((h) => clearTimeout(h as ReturnType<typeof setTimeout>)),
    });
  }

  get call(): ServiceCaller {
    return this.d.call;
  }

  // The owners of the neighbouring parts put theirs in.
  register(part: Partial<ServiceHooks>): void {
    Object.assign(this.hooks, part);
  }

  // --- the library ----------------------------------------------------------------------------------

  async load(): Promise<void> {
    let text: string;
    try {
      text = await this.d.call('load_library', {});
    } catch (e) {
      return this.loadFailed(String(e));
    }
    const r = readLibrary(text);
    if (!r.ok) return this.loadFailed(r.error);
    this.saver.enable();
    this.setLibrary(r.library);
    this.view.update({ loaded: true });
    this.loadedWith(r.library.songs.length);
    await this.rebuildBackgrounds();
    this.restorePosition();
  }

  private loadFailed(error: string): void {
    const text = `Could not load the song library: ${error}`;
    this.d.setStatus(text);
    this.d.notices.warning(`${text}. Changes are not being saved until the console starts again.`);
    this.view.update({ notSaving: text, loaded: true });
    this.loadedWith(null);
  }

  // The first-run check waits for this: the number of songs once the library has loaded, or null
  // when it did not load.
  loadedSongCount(): Promise<number | null> {
    return this.loadedCount;
  }

  setLibrary(next: SongLibrary): void {
    const before = this.library.get();
    this.library.set(next);
    this.saver.changed(() => JSON.stringify(libraryForStorage(this.library.get())));
    const a = currentAgenda(before);
    const b = currentAgenda(next);
    if (a !== b || before.songs !== next.songs) this.recompute();
  }

  update(change: (lib: SongLibrary) => SongLibrary): void {
    this.setLibrary(change(this.library.get()));
  }

  // The page goes away or the window is closing: a waiting save is written now.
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

  private items(): AgendaItem[] {
    return this.agenda()?.items ?? [];
  }

  item(id: string | null): AgendaItem | undefined {
    return id ? this.items().find((i) => i.id === id) : undefined;
  }

  // --- slides ---------------------------------------------------------------------------------------

  recompute(): Promise<unknown> {
    const mine = ++this.generation;
    const items = this.items();
    const ids = new Set(
      this.library.get().agendas.flatMap((a) => (Array.isArray(a.items) ? a.items.map((i) => i.id) : [])),
    );
    this.cache.keepOnly(ids);
    const run = computeSlides(
      items,
      {
        songs: this.library.get().songs,
        media: this.media.get(),
        translation: this.d.liveTranslation(),
        perSlide: this.d.versesPerSlide(),
        address: (m) => this.d.address(m.path),
      },
      this.cache,
      () => mine === this.generation,
      (slides) => {
        this.slides.set(keepUnchanged(this.slides.get(), slides));
        this.afterSlides();
      },
    ).catch((e: unknown) => this.d.log('error', `service slides: ${String(e)}`));
    this.computing = run;
    return run;
  }

  // Resolves once the newest computation has finished.
  async settled(): Promise<void> {
    let seen: Promise<unknown>;
    do {
      seen = this.computing;
      await seen;
    } while (seen !== this.computing);
  }

  setMedia(media: MediaItem[]): void {
    this.media.set(media);
    this.recompute();
  }

  slidesOf(id: string): readonly ServiceSlide[] {
    return this.slides.get().get(id) ?? [];
  }

  nextPreview(): NextUp | null {
    const v = this.view.get();
    return nextPreview(this.items(), this.slides.get(), v.live, v.selectedId);
  }

  private afterSlides(): void {
    const id = this.liveWhenReady;
    if (id && this.slides.get().has(id)) {
      this.liveWhenReady = null;
      void this.goLive(id, 0);
    }
  }

  // --- running the service --------------------------------------------------------------------------

  select(id: string | null): void {
    this.view.update({ selectedId: id });
  }

  private storePosition(p: LivePosition | null): void {
    const agendaId = this.library.get().currentAgendaId;
    this.d.prefs.setJson(KEYS.livePosition, p && agendaId ? { ...p, agendaId, at: this.d.now() } : null);
  }

  // A new, copied or imported service starts with nothing live or selected.
  private clearPosition(): void {
    this.view.update({ live: null, selectedId: null });
    this.storePosition(null);
  }

  // At start: a position of the current agenda stored less than three hours ago, with its item's
  // own background back (not its Hold or audio: the room may have moved on).
  private restorePosition(): void {
    let stored: unknown = null;
    try {
      stored = JSON.parse(this.d.prefs.getText(KEYS.livePosition) ?? 'null');
    } catch {
      stored = null;
    }
    const p = positionToRestore(stored, this.library.get().currentAgendaId, this.items(), this.d.now());
    if (!p) return;
    this.view.update({ live: p, selectedId: p.itemId });
    this.hooks.look(this.item(p.itemId)?.bg ?? null);
  }

  async goLive(itemId: string, idx: number): Promise<void> {
    const item = this.item(itemId);
    if (!item) return;
    const before = this.view.get().live;
    const entered = !before || before.itemId !== itemId ? this.enterItem(item) : null;
    const slide = this.slidesOf(itemId)[idx];
    const shown = slide ? (entered ? entered.then(() => this.showSlide(slide)) : this.showSlide(slide)) : null;
    // The slide's command goes out before the page redraws the new position (a task later at
    // the most), so the wall does not wait for the console's own drawing.
    if (shown) await Promise.race([shown, new Promise((r) => setTimeout(r, 0))]);
    this.view.update({ live: { itemId, idx }, selectedId: itemId });
    this.storePosition({ itemId, idx });
    await entered;
    await shown;
  }

  next(): Promise<void> {
    return this.stepBy(1);
  }

  previous(): Promise<void> {
    return this.stepBy(-1);
  }

  private stepBy(dir: 1 | -1): Promise<void> {
    const v = this.view.get();
    const to = step(this.items(), this.slides.get(), v.live, v.selectedId, dir);
    return to ? this.goLive(to.itemId, to.idx) : Promise.resolve();
  }

  // The console's own operations.
  async showSlide(slide: ServiceSlide): Promise<void> {
    if (slide.hit) return this.d.showVerse(slide.hit);
    const screen = this.d.screen;
    return screen.serial(async () => {
      const shown = await this.d.call('show_slide', slideArgs(slide));
      screen.otherSlideShown(shown);
    });
  }

  async enterItem(item: AgendaItem): Promise<void> {
    this.hooks.look(item.bg ?? null);
    this.itemAudio(item);
    const screen = this.d.screen;
    if (item.kind !== 'sermon') {
      screen.setHold(true);
      return;
    }
    screen.setHold(false);
    const l = this.hooks.listening;
    if (!l.running()) {
      try {
        await l.sermonItem();
      } catch (e) {
        this.d.setStatus(String(e));
        return;
      }
    }
    this.d.setStatus(SERMON_STATUS);
  }

  itemAudio(item: AgendaItem): void {
    const audio = this.hooks.audio;
    for (const s of itemAudio(item, this.media.get())) {
      if ('play' in s) audio.play(s.play, s.loop);
      else audio.fadeOut(s.fadeOut);
    }
  }

  // --- editing --------------------------------------------------------------------------------------

  private setItems(change: (items: AgendaItem[]) => AgendaItem[]): void {
    this.update((lib) => {
      const a = currentAgenda(lib);
      if (!a) return lib;
      const agenda = { ...a, items: change(a.items) };
      return { ...lib, agendas: lib.agendas.map((x) => (x.id === a.id ? agenda : x)) };
    });
  }

  addItem(kind: ItemKind, title?: string, own: Partial<AgendaItem> = {}): AgendaItem | null {
    if (!this.agenda()) return null;
    const item = makeItem(kind, newId(this.d.now()), title, own);
    this.setItems((items) => insertItem(items, item, this.view.get().selectedId));
    this.select(item.id);
    return item;
  }

  // A song from the list: with its backing track as background audio when that is downloaded.
  addSong(song: Song, goLive = false): void {
    const track = song.trackUrl ? this.media.get().find((m) => m.source_url === song.trackUrl) : undefined;
    const item = this.addItem('song', song.title, {
      songId: song.id,
      ...(track ? { bgAudioId: track.id, bgLoop: false } : {}),
    });
    if (item && goLive) {
      this.liveWhenReady = item.id;
      this.afterSlides();
    }
  }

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
    const live = this.view.get().live;
    if (live?.itemId === id && ('bgAudioId' in patch || 'mediaId' in patch)) {
      const item = this.item(id);
      if (item) this.itemAudio(item);
    }
  }

  setAllItems(items: AgendaItem[]): void {
    this.setItems(() => items);
  }

  removeItem(id: string): void {
    this.setItems((items) => items.filter((i) => i.id !== id));
    if (this.view.get().selectedId === id) this.select(null);
  }

  newService(from?: Agenda): void {
    this.update((lib) => newAgenda(lib, this.d.now(), from));
    this.clearPosition();
  }

  openService(id: string): void {
    this.update((lib) => ({ ...lib, currentAgendaId: id }));
    this.select(null);
  }

  // After an import of a whole service.
  replaced(): void {
    this.clearPosition();
  }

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

  // Songs from files: titles compared with the library as it grows. The files that gave no song
  // are named in a warning beside the status.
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

  onAddSongs = (songs: readonly Song[]): number => {
    const r = addSongs(this.library.get(), songs);
    if (r.added) this.setLibrary(r.library);
    return r.added;
  };

  // An item the Media page made (its own id, kind, title and media id), at the end of the open
  // service.
  appendItem(item: AgendaItem): boolean {
    if (!this.agenda()) return false;
    this.setItems((items) => [...items, item]);
    return true;
  }

  onAddToService = (m: MediaItem): boolean => {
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
  };
}

export type { ServiceSlide };
