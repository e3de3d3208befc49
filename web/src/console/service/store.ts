// The Service page's state, outside React, as one face over its three parts: the library document
// (serviceLibrary.ts: loaded once, saved after each change, its items and songs), the slides of the
// open agenda (serviceSlides.ts) and running the service through the screen (serviceRun.ts: the
// selection and the live position). This facade wires them (a changed agenda computes the slides
// again, new slides may put a waiting song live, a new service clears the position) and keeps the
// names the page's components and the other pages use; an operation that touches two parts is
// here. Other pages (Media, the first-run setup) use onAddSongs and onAddToService.
import type { MediaItem } from '../../bridge';
import type { Agenda, AgendaItem, ItemKind, SongLibrary } from '../../lib/service/library';
import type { NextUp } from '../../lib/service/navigation';
import type { LibrarySaver } from '../../lib/service/saver';
import type { ServiceSlide, SlidesById } from '../../lib/service/slides';
import type { NotReadFile } from '../../lib/service/songImport';
import type { Song } from '../../lib/songs/types';
import { Store } from '../../state/store';
import { nativeDialogs, type Dialogs, type ServiceCaller } from './api';
import type { ServiceDeps, ServiceView } from './deps';
import { noAudio, type ServiceHooks } from './hooks';
import { ServiceLibrary } from './serviceLibrary';
import { ServiceRun } from './serviceRun';
import { ServiceSlides } from './serviceSlides';

export type { ServiceDeps } from './deps';
export { NO_AGENDA } from './serviceLibrary';

// What the Media page and the first-run setup use of the library: read it, add songs (a song
// whose source is already in the library is skipped) and add a media item to the open service.
interface LibraryOperations {
  readonly library: Store<SongLibrary>;
  onAddSongs(songs: readonly Song[]): number;
  onAddToService(item: MediaItem): boolean;
}

export class ServiceState implements LibraryOperations {
  readonly view = new Store<ServiceView>({ selectedId: null, live: null, notSaving: null, loaded: false });
  readonly hooks: ServiceHooks = {
    audio: noAudio,
    look: () => undefined,
    listening: {
      running: () => false,
      sermonItem: async () => undefined,
    },
  };
  readonly dialogs: Dialogs;
  private readonly doc: ServiceLibrary;
  private readonly computed: ServiceSlides;
  private readonly run: ServiceRun;

  constructor(private readonly d: ServiceDeps) {
    this.dialogs = d.dialogs ?? nativeDialogs;
    this.doc = new ServiceLibrary(d, this.view, () => this.computed.recomputeAfterPaint());
    this.computed = new ServiceSlides(
      d,
      {
        items: () => this.doc.items(),
        songs: () => this.doc.library.get().songs,
        allItemIds: () => this.doc.allItemIds(),
      },
      () => this.run.slidesPublished(),
    );
    this.run = new ServiceRun(
      d,
      this.view,
      {
        items: () => this.doc.items(),
        item: (id) => this.doc.item(id),
        agendaId: () => this.doc.library.get().currentAgendaId,
        media: () => this.computed.media.get(),
        slides: () => this.computed.slides.get(),
        slidesPending: () => this.computed.pending(),
        slidesSettled: () => this.computed.settled(),
      },
      this.hooks,
    );
  }

  get library(): Store<SongLibrary> {
    return this.doc.library;
  }

  get slides(): Store<SlidesById> {
    return this.computed.slides;
  }

  get media(): Store<MediaItem[]> {
    return this.computed.media;
  }

  // The song editor while it is open: the song edited (null for a new one) and its text.
  get editor(): Store<{ songId: string | null; text: string } | null> {
    return this.doc.editor;
  }

  get saver(): LibrarySaver {
    return this.doc.saver;
  }

  // The song list's search box ("Song" under "Add to the service" puts the cursor there).
  get songSearch(): { current: HTMLInputElement | null } {
    return this.doc.songSearch;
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
    if (await this.doc.load()) this.run.restorePosition();
  }

  // The first-run check waits for this: the number of songs once the library has loaded, or null
  // when it did not load.
  loadedSongCount(): Promise<number | null> {
    return this.doc.loadedSongCount();
  }

  setLibrary(next: SongLibrary): void {
    this.doc.set(next);
  }

  update(change: (lib: SongLibrary) => SongLibrary): void {
    this.doc.update(change);
  }

  // The page goes away or the window is closing: a waiting save is written now.
  flush(): Promise<void> {
    return this.doc.flush();
  }

  agenda(): Agenda | null {
    return this.doc.agenda();
  }

  item(id: string | null): AgendaItem | undefined {
    return this.doc.item(id);
  }

  // --- slides ---------------------------------------------------------------------------------------

  recompute(): Promise<unknown> {
    return this.computed.recompute();
  }

  // Resolves once the newest computation has finished.
  settled(): Promise<void> {
    return this.computed.settled();
  }

  setMedia(media: MediaItem[]): void {
    this.computed.setMedia(media);
  }

  slidesOf(id: string): readonly ServiceSlide[] {
    return this.computed.slidesOf(id);
  }

  nextPreview(): NextUp | null {
    return this.run.nextPreview();
  }

  // --- running the service --------------------------------------------------------------------------

  select(id: string | null): void {
    this.run.select(id);
  }

  goLive(itemId: string, idx: number): Promise<void> {
    return this.run.goLive(itemId, idx);
  }

  next(): Promise<void> {
    return this.run.stepBy(1);
  }

  previous(): Promise<void> {
    return this.run.stepBy(-1);
  }

  // The console's own operations.
  showSlide(slide: ServiceSlide): Promise<void> {
    return this.run.showSlide(slide);
  }

  enterItem(item: AgendaItem): Promise<void> {
    return this.run.enterItem(item);
  }

  itemAudio(item: AgendaItem): void {
    this.run.itemAudio(item);
  }

  // --- editing --------------------------------------------------------------------------------------

  // After the selected item, and selected.
  addItem(kind: ItemKind, title?: string, own: Partial<AgendaItem> = {}): AgendaItem | null {
    const item = this.doc.addItem(kind, this.view.get().selectedId, title, own);
    if (item) this.select(item.id);
    return item;
  }

  // A song from the list: with its backing track as background audio when that is downloaded.
  addSong(song: Song, goLive = false): void {
    const track = song.trackUrl ? this.media.get().find((m) => m.source_url === song.trackUrl) : undefined;
    const item = this.addItem('song', song.title, {
      songId: song.id,
      ...(track ? { bgAudioId: track.id, bgLoop: false } : {}),
    });
    if (item && goLive) this.run.goLiveWhenReady(item.id);
  }

  editItem(id: string, patch: Partial<AgendaItem>): void {
    this.doc.editItem(id, patch);
    this.run.edited(id, patch);
  }

  setAllItems(items: AgendaItem[]): void {
    this.doc.setItems(() => items);
  }

  removeItem(id: string): void {
    this.doc.removeItem(id);
    if (this.view.get().selectedId === id) this.select(null);
  }

  newService(from?: Agenda): void {
    this.doc.newService(from);
    this.run.clearPosition();
  }

  openService(id: string): void {
    this.doc.openService(id);
    this.select(null);
  }

  // After an import of a whole service.
  replaced(): void {
    this.run.clearPosition();
  }

  editSong(songId: string | null): void {
    this.doc.editSong(songId);
  }

  closeEditor(): void {
    this.doc.closeEditor();
  }

  saveSong(text: string): boolean {
    return this.doc.saveSong(text);
  }

  importSongs(found: readonly Song[], notRead: readonly NotReadFile[] = []): void {
    this.doc.importSongs(found, notRead);
  }

  focusSongSearch(): void {
    this.doc.focusSongSearch();
  }

  // --- for the other pages --------------------------------------------------------------------------

  onAddSongs = (songs: readonly Song[]): number => this.doc.addSongs(songs);

  appendItem(item: AgendaItem): boolean {
    return this.doc.appendItem(item);
  }

  onAddToService = (m: MediaItem): boolean => this.doc.addToService(m);
}
