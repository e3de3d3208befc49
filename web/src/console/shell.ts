// The console's shared state outside React, one small store each: what the shell shows (page,
// status line, projector), listening (state, level, health, model), the lists from the core and
// the stored preferences; beside them the screen, the Live page's engine and the sound player.
// The root component makes one Console and starts it; components read the slices they show
// through the hooks at the end, so a speech-rate event re-renders only what shows it.
import { assetUrl, command, emit, type Caller, type CommandName, type Slide } from '../bridge';
import { events } from '../state/events';
import { Store } from '../state/store';
import { healthAtStart, idlePromptStep, initialHealth, nextShownLevel, onSttHealth } from '../lib/health';
import {
  DEFAULT_MODEL,
  KEYS,
  prefs as pagePrefs,
  slideToRestore,
  speechModel,
  type LabelPref,
  type Prefs,
} from '../lib/storage';
import { slideToLoad, slideToStore } from '../lib/storedMedia';
import { storedMode } from '../lib/theme';
import { versesPerSlideMode } from '../lib/verseGrouping';
import { toast } from 'sonner';
import type { Look } from '../lib/lookEdit';
import { describeError as describe, log, notify } from './notices';
import type { PageId } from './pageIds';
import type { ConsoleContextValue, ListeningState, Lists, Preferences, ShellState, StoreKey } from './context';
import { liveSlots, liveStore, type LiveSlots } from './live/use';
import { serviceSlots, serviceStore, type ServiceSlots } from './service/use';
import { mediaStore, roomStore } from './media/use';
import { settingsStore } from './settings/use';
import { biblesLiveTranslation, biblesStore } from './bibles/use';
import { PAGES, type Page } from './pages';
import { sermonStore } from './notes/use';
import { setupStore } from './setup/use';
import { recordingStore } from './recording/use';
import { LookStore } from './look/store';
import type { MediaLibrary } from './media/store';
import { pageAudio, RoomAudio, type AudioLike } from './media/roomAudio';
import { browserSoundDeps, VideoSound, type SoundDeps } from './projector/videoSound';
import { followOutputProblems } from './projector/outputProblems';
import { checkSlide } from '../slides';
import { Screen, slideArgs } from './screen';
import type { LiveState } from './live/store';
import type { ServiceState } from './service/store';
import { SermonStore } from './notes/store';
import type { RecordingHooks } from './live/hooks';
import { translationName } from '../lib/sermonDocs';
import { RecordingFlow } from './recording/store';
import type { BiblesState } from './bibles/store';
import type { SettingsState } from './settings/store';
import { libraryOps, provideLibraryOps, setupBridge } from './setup/api';
import { catalogSongs } from '../lib/songs/catalog';
import { registerServiceHooks, songLibraryChanged } from './media/slots';
import { SetupState } from './setup/store';
import { tellStoredFiles } from './storedFiles';
import { HoldKeeper } from './live/held';
import { StatusText, type StatusHolds } from './status';

interface ConsoleOptions {
  prefs?: Prefs;
  now?: () => number;
  call?: Caller<CommandName>;
  sound?: SoundDeps;
  audio?: AudioLike;
  clipboard?: (text: string) => Promise<void>;
}

export class Console implements ConsoleContextValue {
  readonly prefs: Prefs;
  readonly now: () => number;
  readonly shell: Store<ShellState>;
  readonly listening: Store<ListeningState>;
  readonly lists = new Store<Lists>({ translations: [], audioInputs: [], mediaFolders: [], displays: [] });
  readonly preferences: Store<Preferences>;
  readonly screen: Screen;
  readonly sermon: SermonStore;
  readonly recording: RecordingFlow;
  readonly sound: VideoSound;
  // The output look's one owner (saved and effective look).
  readonly look: LookStore;
  // The room audio player, for the life of the console.
  readonly room: RoomAudio;
  readonly setup: SetupState;
  // The Find a verse box, focused at start.
  readonly findBox: { current: HTMLInputElement | null } = { current: null };
  private readonly call: Caller<CommandName>;
  private keepAliveMark = 0;
  private readonly stores = new Map<string, unknown>();
  // Hold and the waiting verses, kept in the core for a console page built again in this run.
  private readonly held: HoldKeeper;
  private readonly status = new StatusText((status) => this.shell.update({ status }));

  constructor(o: ConsoleOptions = {}) {
    this.prefs = o.prefs ?? pagePrefs;
    this.now = o.now ?? Date.now;
    this.call = o.call ?? command;
    const p = this.prefs;
    this.shell = new Store<ShellState>({ page: 'live', status: '', projectorOpen: true, idleDeadline: null });
    this.listening = new Store<ListeningState>({
      listening: false,
      level: 0,
      health: initialHealth,
      model: speechModel(p.getText(KEYS.model)),
      clock: this.now(),
    });
    this.preferences = new Store<Preferences>({
      translationLabel: p.getChoice<LabelPref>(KEYS.translationLabel, ['abbrev', 'name'], 'abbrev'),
      versesPerSlide: versesPerSlideMode(p.getText(KEYS.versesPerSlide)),
      mode: storedMode(p),
    });
    this.look = new LookStore({
      prefs: p,
      call: this.call,
      send: (look) => void emit('output-theme', look as unknown as Record<string, unknown>).catch(() => undefined),
      saveFailed: (text) => notify.warning(text, { id: 'look-save', duration: Infinity }),
      saved: () => toast.dismiss('look-save'),
    });
    this.room = new RoomAudio({
      element: o.audio ?? pageAudio(),
      prefs: p,
      address: (path) => assetUrl(path),
      setStatus: (t, holds) => this.setStatus(t, holds),
      // A track that would not start may be a file that is gone: the list is read again.
      failed: () => this.media.reload(),
    });
    this.sound = new VideoSound(o.sound ?? browserSoundDeps((t, holds) => this.setStatus(t, holds)));
    this.screen = new Screen({
      call: this.call,
      now: this.now,
      setStatus: (s, holds) => this.setStatus(s, holds),
      errorNotice: (t) => notify.error(t),
      failed: (e) => log('error', `unhandled: ${describe(e)}`),
      slideChanged: (slide) => this.storeSlide(slide),
    });
    this.sermon = new SermonStore({
      now: this.now,
      complete: (req) => this.call('llm_complete', req),
      log: (m) => log('error', m),
    });
    const live = () => this.live;
    // What pages reach of each other and of the console's own flows, filled here where every
    // store is known; the makers read them only once the console is whole.
    this.stores.set(liveSlots.name, {
      notes: this.sermon.notesHooks,
      recording: this.recordingHooks(),
      recordingRuns: () => this.recording.runs(),
    } satisfies LiveSlots);
    this.stores.set(serviceSlots.name, {
      get liveTranslation() {
        return live().translation;
      },
      showVerse: (hit) => live().engine.showServiceVerse(hit),
    } satisfies ServiceSlots);
    this.stores.set(biblesLiveTranslation.name, {
      get: () => live().translation.get(),
      set: (id: string) => live().translation.set(id),
    });
    this.stores.set(roomStore.name, this.room);
    this.stores.set(sermonStore.name, this.sermon);
    // Each page's own store, as its row in the page table makes it.
    for (const page of PAGES as readonly Page[])
      if (page.store) this.stores.set(page.store.key.name, page.store.make(this));
    this.setup = new SetupState({
      prefs: p,
      defaultModel: DEFAULT_MODEL,
      streaming: () => this.settings.view.get().engines.nemotron,
      bridge: () =>
        setupBridge(this.call, {
          chooseModel: (m) => this.settings.chooseModel(m),
          following: (m) => this.settings.follow(m),
          log: (m) => log('error', m),
        }),
    });
    this.recording = this.makeRecording(o.clipboard);
    // A verse index that failed to load is tried again whenever listening starts.
    this.recording.loadQuoteIndex = () => void this.live.quotes.loadVerseIndex();
    // The setup dialog's library operations are the Service page's.
    provideLibraryOps(() => ({
      addSongs: (songs) => this.service.onAddSongs(songs),
      catalogToSongs: catalogSongs,
      loadedSongCount: () => this.service.loadedSongCount(),
    }));
    // The look, the room audio player and the recording flow are the console's own.
    this.service.register({
      look: (bg) => this.look.setOverride(bg as Partial<Look> | null),
      audio: {
        play: (m, loop) => void this.room.play(m, { loop }),
        fadeOut: (seconds) => this.room.fadeOut(seconds),
        stop: () => this.room.stop(),
        current: () => this.room.current(),
      },
      // The flow continues this console's recording of the last 6 hours itself, else listens.
      listening: {
        running: () => this.recording.runs(),
        sermonItem: () => this.recording.sermonItem(),
      },
    });
    this.stores.set(setupStore.name, this.setup);
    this.stores.set(recordingStore.name, this.recording);
    this.held = new HoldKeeper({
      call: this.call,
      hold: () => this.screen.hold,
      queue: () => this.live.engine.queue,
    });
  }

  // The recording's own lists, and each verse shown also in the recording's folder, so that a
  // recording continued after a restart lists the verses it listed before; every entry names its
  // translation one way.
  private recordingHooks(): RecordingHooks {
    const own = this.sermon.recordingHooks;
    return {
      transcript: (e) => own.transcript(e),
      verseShown: (e) => {
        const v = { ...e, translation: translationName(this.lists.get().translations, e.translation) };
        own.verseShown(v);
        this.call('record_verse', { label: v.label, translation: v.translation, text: v.text }).catch(() => undefined);
      },
    };
  }

  private makeRecording(clipboard?: (text: string) => Promise<void>): RecordingFlow {
    const engine = this.live.engine;
    return new RecordingFlow({
      call: this.call,
      now: this.now,
      sermon: this.sermon,
      live: {
        verse: () => engine.verse,
        shown: () => engine.shown,
        lines: () => engine.lines,
        setLines: (lines) => {
          engine.setLines(lines);
          this.live.request();
        },
        raw: () => engine.raw,
        setRaw: (raw) => {
          engine.setRaw(raw);
          this.live.request();
        },
        showWhenFound: (answer, trigger) => engine.showWhenFound(answer, trigger),
        translation: () => this.live.translation.get(),
        translationName: (t) => translationName(this.lists.get().translations, t),
        showSlide: (slide) =>
          this.screen.serial(async () => this.screen.otherSlideShown(await this.call('show_slide', slide))),
      },
      model: () => this.listening.get().model,
      device: () => this.settings.deviceForListening(),
      setStatus: (s) => this.setStatus(s),
      notices: {
        success: (text, action) => void notify.success(text, action ? { action } : undefined),
        warning: (text, action, sticky) =>
          void notify.warning(text, { ...(action ? { action } : {}), ...(sticky ? { duration: Infinity } : {}) }),
        error: (text) => void notify.error(text),
      },
      log: (level, message) => log(level, message),
      listeningStarted: () => {
        this.keepAliveMark = this.now();
        this.listening.update({ listening: true, health: healthAtStart(this.now()), clock: this.now() });
      },
      listeningAnswered: () => this.markAlive(),
      listeningStopped: () => {
        this.listening.update({ listening: false, level: 0 });
        this.shell.update({ idleDeadline: null });
      },
      clipboard: clipboard ?? ((text) => navigator.clipboard.writeText(text)),
    });
  }

  // The console's way to the core (a fake one in tests), for the header and the setup pages.
  get caller(): Caller<CommandName> {
    return this.call;
  }

  // The pages' own stores, for the console's wiring and for tests.
  get live(): LiveState {
    return this.store(liveStore);
  }
  get service(): ServiceState {
    return this.store(serviceStore);
  }
  get media(): MediaLibrary {
    return this.store(mediaStore);
  }
  get settings(): SettingsState {
    return this.store(settingsStore);
  }
  get bibles(): BiblesState {
    return this.store(biblesStore);
  }

  store<T>(key: StoreKey<T>): T {
    if (!this.stores.has(key.name)) throw new Error(`no store ${key.name} in this console`);
    return this.stores.get(key.name) as T;
  }

  setStatus(text: string, holds?: StatusHolds): void {
    this.status.set(text, holds);
  }

  // The chosen speech model (stored by the Settings page).
  setModel(model: string): void {
    this.listening.update({ model });
  }

  setPage(page: PageId): void {
    this.shell.update({ page });
  }

  // The saved look; the output window follows the effective one.
  setLook(look: Look): void {
    this.look.setSaved(look);
  }

  // Stored for a restart by the data-folder name of its file, never by this run's address. One
  // the output could not draw is not what the wall shows, and is not kept.
  private storeSlide(slide: Slide): void {
    if (!checkSlide(slide).ok) return;
    const stored = slideToStore(slide);
    if (stored) this.prefs.setJson(KEYS.lastSlide, { slide: stored, at: this.now() });
    else this.prefs.remove(KEYS.lastSlide);
  }

  // --- for the life of the console ----------------------------------------------------------------

  start(): () => void {
    const ev = events();
    const on = ev.on.bind(ev);
    const engine = this.live.engine;
    const stops = [
      on('transcript', (t) => engine.onFinal(t)),
      on('transcript-partial', (t) => void engine.onPartial(t)),
      on('stt-health', (h) => {
        this.listening.update({ health: onSttHealth(this.listening.get().health, h, this.now()) });
      }),
      on('stt-alive', () => this.markAlive()),
      on('listen-status', (text) => {
        this.setStatus(text);
        log('info', `listen: ${text}`);
      }),
      on('level', (level) => {
        const l = this.listening.get();
        this.listening.update({ level: nextShownLevel(l.level, level, l.listening) });
      }),
      // Every slide the wall is sent, whoever sent it (the screen's own are stored as they change).
      on('slide', (slide) => this.storeSlide(slide)),
      on('projector-closed', () => {
        this.shell.update({ projectorOpen: false });
        log('info', 'projector window closed');
      }),
      followOutputProblems({
        on,
        warn: (text, id) => void notify.warning(text, { id, duration: Infinity, closeButton: true }),
        displaysChanged: () => this.loadDisplays(),
        videoTitle: (src) => this.videoTitle(src),
        // The media list leaves out an item whose file is gone: read again, its card goes.
        videoFailed: () => this.media.reload(),
      }),
      this.followSound(),
      this.media.start(),
      this.recording.start({
        sessionDir: (h) => on('session-dir', h),
        idleStop: (h) => on('idle-stop', h),
        finalLine: (h) => on('transcript', (t) => h(t.text ?? '')),
      }),
      // The service's slides follow the Live translation, the verses per slide and the media list.
      this.live.translation.subscribe(() => void this.service.recompute()),
      this.followMedia(),
      this.offerServiceToMedia(),
      this.preferences.subscribe(() => this.followVersesPerSlide()),
      this.settings.start({
        progress: (cb) => on('model-progress', cb),
        ready: (cb) => on('model-ready', cb),
      }),
      this.reportQuoteStatus(),
      // Hold changes at once; the queue with every re-render it asks for.
      this.screen.view.subscribe(() => this.held.keep()),
      this.live.version.subscribe(() => this.held.keep()),
      // What the status texts describe is read from these.
      this.status.follow([this.screen.view, this.lists, this.live.translation, this.room.state]),
    ];
    // The last edit is saved at once when the page goes away or the window is asked to close.
    const flush = () => void this.service.flush();
    for (const name of ['pagehide', 'orvane-close']) {
      window.addEventListener(name, flush);
      stops.push(() => window.removeEventListener(name, flush));
    }
    // The output gets the look once it is whole (see LookStore.hold): sent half-made, a picture
    // background would give way to the default one for a moment whenever this page loads.
    this.look.hold();
    const lookRestored = this.look.restore();
    // Asked before anything this page hears can be looked up: the core answers in call order, so
    // a reference heard meanwhile is queued under the Hold taken back, never fired past it.
    void this.holdAsBefore();
    const timer = setInterval(() => engine.tick(), this.live.tickMs);
    const second = setInterval(() => this.everySecond(), 1000);
    this.load();
    void Promise.allSettled([lookRestored, this.service.load()]).then(() => this.look.release());
    return () => {
      for (const s of stops) s();
      clearInterval(timer);
      clearInterval(second);
      this.sound.dispose();
      if (this.room.current()) this.room.stop();
    };
  }

  // The Media page adds to the open service and songs to the library through the Service page.
  private offerServiceToMedia(): () => void {
    const svc = this.service;
    const stop = registerServiceHooks({
      openServiceName: () => svc.agenda()?.name ?? null,
      addToService: (item) => void svc.appendItem({ ...item }),
      addSongs: (songs) => svc.onAddSongs(songs),
      songSources: () => new Set(svc.library.get().songs.flatMap((x) => (x.source ? [x.source] : []))),
    });
    let songs = svc.library.get().songs;
    const watch = svc.library.subscribe(() => {
      if (svc.library.get().songs === songs) return;
      songs = svc.library.get().songs;
      songLibraryChanged();
    });
    return () => {
      stop();
      watch();
    };
  }

  private followMedia(): () => void {
    let seen: unknown = null;
    return this.media.state.subscribe(() => {
      const items = this.media.state.get().items;
      if (items === seen) return;
      seen = items;
      this.service.setMedia(items);
    });
  }

  private versesSeen: unknown = undefined;

  private followVersesPerSlide(): void {
    const v = this.preferences.get().versesPerSlide;
    if (this.versesSeen === v) return;
    const first = this.versesSeen === undefined;
    this.versesSeen = v;
    if (!first) void this.service.recompute();
  }

  // Quote matching's status goes to the Settings page's model line.
  private reportQuoteStatus(): () => void {
    const q = this.live.quoteStatus;
    this.settings.setQuoteStatus(q.get());
    return q.subscribe(() => this.settings.setQuoteStatus(q.get()));
  }

  // The sound player follows the slide on screen.
  private followSound(): () => void {
    let followed: Slide | null = null;
    return this.screen.view.subscribe(() => {
      const slide = this.screen.view.get().slide;
      if (slide === followed) return;
      followed = slide;
      this.sound.follow(slide);
    });
  }

  private everySecond(): void {
    const l = this.listening.get();
    if (!l.listening) return;
    this.listening.update({ clock: this.now() });
    this.live.request();
    // "Still listening?" while the online engine listens.
    if (l.model !== 'deepgram') return;
    const step = idlePromptStep(this.keepAliveMark, this.shell.get().idleDeadline, this.now());
    if (step === 'stop') {
      this.shell.update({ idleDeadline: null });
      void this.stopListening('No one answered “Still listening?”.');
    } else if (step) this.shell.update({ idleDeadline: step.open });
  }

  // Engines, lists and the slide from before a restart, once at start.
  private load(): void {
    const c = this.call;
    void tellStoredFiles({
      call: c,
      warn: (n) => void notify.warning(n.text, { id: `stored-${n.file}`, duration: Infinity, closeButton: true }),
      log: (m) => log('error', m),
    });
    c('speech_engines', {})
      .then((engines) => {
        this.settings.setEngines(engines);
        this.listening.update({ model: speechModel(this.listening.get().model, engines) });
      })
      .catch((e: unknown) => log('error', `speech_engines: ${String(e)}`));
    c('has_deepgram_key', {})
      .then((stored) => this.settings.setKeyStored(stored === true))
      .catch(() => this.settings.setKeyStored(false));
    c('list_audio_inputs', {})
      .then((audioInputs) => Array.isArray(audioInputs) && this.lists.update({ audioInputs }))
      .catch((e: unknown) => console.warn('list_audio_inputs', e));
    c('list_translations', {})
      .then((translations) => Array.isArray(translations) && this.lists.update({ translations }))
      .catch((e: unknown) => console.warn('list_translations', e));
    this.loadDisplays();
    void this.comeUp();
    // The first-run check once the library has loaded (see setup/api.ts for who loads it).
    void libraryOps(c)
      .loadedSongCount()
      .then((n) => n !== null && this.setup.libraryLoaded(n));
    c('media_folders', {})
      .then((mediaFolders) => Array.isArray(mediaFolders) && this.lists.update({ mediaFolders }))
      .catch((e: unknown) => log('error', String(e)));
  }

  // A video is known by the title of the slide that shows it, else of the media item it plays.
  private videoTitle(src: string): string | null {
    const slide = this.screen.slide;
    if (slide?.kind === 'video' && slide.body === src && slide.title.trim()) return slide.title;
    return this.media.state.get().items.find((i) => assetUrl(i.path) === src)?.title ?? null;
  }

  private loadDisplays(): void {
    this.call('list_displays', {})
      .then((displays) => Array.isArray(displays) && this.lists.update({ displays }))
      .catch((e: unknown) => console.warn('list_displays', e));
  }

  // A page that comes up while the program runs (a reload, or the console built again after it
  // was closed) takes the wall and the listening run as they are, and puts nothing on the output;
  // the page of a new run puts back the slide from before the restart.
  private async comeUp(): Promise<void> {
    // What was stored before this page put anything up itself.
    const stored = slideToRestore(this.prefs, this.now());
    const onScreen = await this.call('slide_on_screen', {}).catch(() => null);
    // Something the operator put up meanwhile stays.
    if (!this.screen.slide) {
      if (onScreen) await this.screen.serial(async () => this.screen.otherSlideShown(onScreen));
      else await this.restoreSlide(stored);
    }
    const now = await this.call('listening_now', {}).catch(() => null);
    if (now?.listening) await this.recording.resume(now.session);
  }

  // Hold and the verses waiting under it as the console page before this one left them (Hold off
  // and nothing waiting in a new run).
  private async holdAsBefore(): Promise<void> {
    const before = await this.held.comeBack();
    if (before.hold) {
      this.screen.setHold(true);
      this.live.engine.restoreWaiting(before.waiting);
    }
    this.held.start();
  }

  private async restoreSlide(stored: ReturnType<typeof slideToRestore>): Promise<void> {
    const plan = stored && slideToLoad(stored);
    if (!plan) return;
    try {
      // A file's address is this run's: rebuilt from its name in the data folder.
      const body = plan.name ? assetUrl(await this.call('media_path', { rel: plan.name })) : plan.slide.body;
      const shown = await this.call('show_slide', slideArgs({ ...plan.slide, body }));
      this.screen.otherSlideShown(shown);
      this.setStatus('Restored the slide that was on screen before the restart.', this.screen.whileShown());
    } catch {
      // The file is gone or the output refused it: nothing is put back.
    }
  }

  // --- listening ----------------------------------------------------------------------------------

  private markAlive(): void {
    this.listening.update({ health: { ...this.listening.get().health, aliveAt: this.now() } });
  }

  // Listen and Stop go through the recording flow (new or continued recording, notes saved).
  // Starts only: a running recording goes on.
  startListening(): Promise<void> {
    return this.recording.listen();
  }

  stopListening(reason?: string): Promise<void> {
    return this.recording.stop(reason);
  }

  toggleListening(): void {
    void this.recording.toggle();
  }

  // The operator answered "Still listening?" by keeping it going.
  keepListening(): void {
    this.keepAliveMark = this.now();
    this.shell.update({ idleDeadline: null });
  }

  stopFromPrompt(): void {
    this.shell.update({ idleDeadline: null });
    void this.stopListening();
  }
}

// The console's context, for the tests that build a Console and mount a page.
export { ConsoleContext } from './context';
