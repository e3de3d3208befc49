// Listen and Stop: the recording of every service, started new or continued, stopped with its
// notes saved into the recording's folder, and the live AI summary asked for while it runs.
// Plain TypeScript over an injected clock and command caller; the header's Listen button, the
// "Still listening?" prompt and the Service page's sermon item all come through here.
import type { LastSession, LlmSettings, SessionContents, VerseHit } from '../../bridge';
import {
  CHECK_MS,
  finalSummary,
  updateDue,
  withoutErrorPrefix,
  type SessionVerse,
  type SummaryInputs,
  type SummaryRequest,
} from '../../lib/aiSummary';
import {
  newRecordingName,
  offersContinue,
  sermonItemFolder,
  stopTexts,
  type RecordingRecord,
} from '../../lib/recordingRules';
import { aiDocument, copyNotes, localDocument, localClock, summarySlide, versesDocument } from '../../lib/sermonDocs';
import type { Clock, DocContext } from '../../lib/sermonDocs';
import { Store } from '../../state/store';
import type { SermonStore } from '../notes';
import { NO_LLM, errorText, type RecordingCaller } from './api';
import type { TranscriptLine } from '../live';

type Phase = 'idle' | 'asking' | 'starting' | 'recording';

const folderName = (dir: string): string => dir.replace(/\/+$/, '').split('/').pop() ?? dir;

interface FlowView {
  phase: Phase;
  // The recording offered for continuing while "Same service, or a new one?" is open.
  offer: LastSession | null;
}

interface NoticeAction {
  label: string;
  onClick: () => void;
}

interface FlowNotices {
  success(text: string, action?: NoticeAction): void;
  warning(text: string, action?: NoticeAction, sticky?: boolean): void;
  error(text: string): void;
}

// What the flow needs of the Live engine (the verse on screen, the line histories, showing).
interface FlowLive {
  verse(): VerseHit | null;
  shown(): readonly { label: string; hit: VerseHit }[];
  lines(): TranscriptLine[];
  setLines(lines: TranscriptLine[]): void;
  raw(): string[];
  setRaw(raw: string[]): void;
  // A verse that may still be being looked up, in the screen's turn taken when it was asked for.
  showWhenFound(answer: Promise<VerseHit | null>, trigger: string | null): Promise<boolean>;
  translation(): string;
  // A translation under the one name the recording's lists give it (see translationName).
  translationName(translation: string): string;
  // The summary slide goes on screen through the screen's serial chain.
  showSlide(slide: { kind: string; title: string; body: string; sub: string }): Promise<void>;
}

export interface FlowDeps {
  call: RecordingCaller;
  now: () => number;
  sermon: SermonStore;
  live: FlowLive;
  model: () => string;
  device: () => string | null;
  setStatus: (text: string) => void;
  notices: FlowNotices;
  log: (level: 'info' | 'warn' | 'error', message: string) => void;
  // The shell's listening flag and health badge, and its "Still listening?" timer.
  listeningStarted: () => void;
  listeningAnswered: () => void;
  listeningStopped: () => void;
  clipboard: (text: string) => Promise<void>;
  clock?: Clock;
  interval?: (fn: () => void, ms: number) => () => void;
}

export class RecordingFlow {
  readonly view = new Store<FlowView>({ phase: 'idle', offer: null });
  // The recording this console started or continued; the Service page's sermon item reads it.
  readonly record = new Store<RecordingRecord | null>(null);
  readonly llm = new Store<LlmSettings>(NO_LLM);
  // Loads the verse index of quote matching when listening starts; the quote search fills it in.
  loadQuoteIndex: () => void = () => undefined;
  private audioFile: DocContext['audioFile'] = 'audio.wav';
  // Final lines heard while a start was being answered (their raw texts are kept for a new run).
  private finalsMeanwhile = 0;
  private dirMeanwhile: string | null = null;

  constructor(private readonly d: FlowDeps) {}

  get phase(): Phase {
    return this.view.get().phase;
  }

  // The Live engine records the session's verses and lines while this is true. A start being
  // answered counts: what is heard then belongs to the run that is starting.
  runs = (): boolean => this.phase === 'recording' || this.phase === 'starting';

  private setPhase(phase: Phase, offer: LastSession | null = null) {
    this.view.set({ phase, offer });
  }

  // --- for the life of the console ----------------------------------------------------------------

  start(on: {
    sessionDir: (h: (dir: string) => void) => () => void;
    idleStop: (h: (text: string) => void) => () => void;
    finalLine: (h: (text: string) => void) => () => void;
  }): () => void {
    const every =
      this.d.interval ??
      ((fn, ms) =>
        (
          (id) => () =>
            clearInterval(id)
        )(setInterval(fn, ms)));
    const stops = [
      on.sessionDir((dir) => {
        // The core names the folder while it starts, before start_listening has answered.
        if (this.phase === 'starting') this.dirMeanwhile = dir;
        const r = this.record.get();
        if (r && this.phase === 'recording') this.record.set({ ...r, dir });
      }),
      on.idleStop((text) => {
        this.d.log('info', `listen: idle stop: ${text}`);
        void this.stop(text);
      }),
      on.finalLine((text) => {
        if (this.phase === 'starting' && text.trim() !== '') this.finalsMeanwhile++;
      }),
      every(() => this.check(), CHECK_MS),
      this.d.sermon.version.subscribe(() => this.versesInStep()),
      this.record.subscribe(() => this.versesInStep()),
    ];
    void this.loadSettings().then((s) => this.llm.set(s));
    this.d.call('media_tools', {}).then(
      (t) => {
        this.audioFile = t?.ffmpeg ? 'audio.m4a' : 'audio.wav';
      },
      () => undefined,
    );
    return () => stops.forEach((s) => s());
  }

  // --- Listen ---------------------------------------------------------------------------------------

  // The header's Listen and Stop button: stops a running recording, else listens.
  toggle(): Promise<void> {
    return this.phase === 'recording' ? this.stop() : this.listen();
  }

  // Listen: asks whether to continue the last recording when there is one worth it, else starts a
  // new one. Does nothing unless idle (a running recording goes on).
  async listen(): Promise<void> {
    const phase = this.phase;
    if (phase !== 'idle') return;
    // Asking the core for the last recording already counts as asking: a second press waits.
    this.setPhase('asking');
    let last: LastSession | null = null;
    try {
      last = await this.d.call('last_session', {});
    } catch {
      last = null;
    }
    if (this.phase !== 'asking') return;
    if (offersContinue(last)) this.setPhase('asking', last);
    else await this.begin(null, null);
  }

  // "Same service, or a new one?" closed without an answer.
  closeDialog(): void {
    if (this.phase === 'asking') this.setPhase('idle');
  }

  continueOffered(): Promise<void> {
    const offer = this.view.get().offer;
    if (this.phase !== 'asking' || !offer) return Promise.resolve();
    return this.begin(offer.dir, offer);
  }

  startNewOffered(): Promise<void> {
    if (this.phase !== 'asking') return Promise.resolve();
    return this.begin(null, null);
  }

  // A sermon item went live: this console's own recording of the last 6 hours continues without
  // asking; otherwise it is the Listen action. A running recording is never stopped by it.
  sermonItem(): Promise<void> {
    if (this.phase !== 'idle') return Promise.resolve();
    const dir = sermonItemFolder(this.record.get(), this.d.now());
    return dir ? this.begin(dir, null) : this.listen();
  }

  private isRecordInMemory(dir: string): boolean {
    const r = this.record.get();
    if (!r || r.dir === '') return false;
    const base = (p: string) => p.replace(/\/+$/, '').split('/').pop();
    return r.dir === dir || base(r.dir) === base(dir);
  }

  private async begin(dir: string | null, offer: LastSession | null): Promise<void> {
    const d = this.d;
    this.setPhase('starting');
    // From here on what is heard is held apart, so a new recording can begin with it.
    const linesBefore = new Set(d.live.lines());
    this.finalsMeanwhile = 0;
    this.dirMeanwhile = null;
    d.sermon.beginStart();
    // A recording continued from its folder: its earlier part and the time base the core goes on
    // from, read before the start so that no new line comes before them.
    let earlier: SessionContents | null = null;
    if (dir) earlier = await d.call('read_session', { dir }).catch(() => null);
    const fromFolder = dir !== null && earlier !== null && !this.isRecordInMemory(dir);

    d.call('reset_live', {}).catch(() => undefined);
    const ref = d.live.verse()?.reference;
    if (ref) d.call('set_live_context', { book: ref.book, chapter: ref.chapter }).catch(() => undefined);
    d.listeningStarted();
    const name = newRecordingName(d.now());
    let answer: string;
    try {
      answer = await d.call('start_listening', {
        device: d.device(),
        model: d.model(),
        sessionName: name,
        continueSession: dir,
      });
    } catch (e) {
      // Nothing was started and nothing is reset: the notes of the service before stay.
      d.sermon.keep();
      d.listeningStopped();
      this.setPhase('idle');
      d.setStatus(errorText(e));
      return;
    }
    const now = d.now();
    d.listeningAnswered();
    this.setPhase('recording');
    if (answer === 'already') {
      // The core was still listening (the console was reloaded): what the page holds stays. A
      // reloaded page holds nothing, and continuing the running recording reads its earlier part.
      const timeline = { base: earlier?.audio_s ?? 0, runStart: now };
      if (fromFolder && earlier && d.sermon.lines.length === 0) {
        d.sermon.startFrom(earlier, offer?.age_s ?? 0, now, timeline, d.live.translationName);
        if (!this.record.get() && dir) this.record.set({ dir, name, startedAt: now });
      } else d.sermon.keep();
      d.setStatus('Already listening.');
    } else if (dir === null) {
      d.sermon.startNew({ base: 0, runStart: now });
      d.live.setLines(d.live.lines().filter((l) => !linesBefore.has(l)));
      d.live.setRaw(this.finalsMeanwhile > 0 ? d.live.raw().slice(-this.finalsMeanwhile) : []);
      this.record.set({ dir: this.dirMeanwhile ?? '', name, startedAt: now });
      d.setStatus('Listening · recording a new service.');
    } else {
      const timeline = { base: earlier?.audio_s ?? d.sermon.timeline.base, runStart: now };
      if (fromFolder && earlier) d.sermon.startFrom(earlier, offer?.age_s ?? 0, now, timeline, d.live.translationName);
      else d.sermon.continueWith(timeline);
      const r = this.record.get();
      if (!r || fromFolder) this.record.set({ dir: this.dirMeanwhile ?? dir, name, startedAt: now });
      else if (this.dirMeanwhile) this.record.set({ ...r, dir: this.dirMeanwhile });
      d.setStatus('Listening · continuing the same service recording.');
    }
    this.loadQuoteIndex();
  }

  // A console page that came up while the core listens (reloaded, or its window built again
  // after it was closed): the run goes on, recorded into `dir`, and its notes and lists are read
  // back from that folder as for a continued recording.
  async resume(dir: string | null): Promise<void> {
    if (this.phase !== 'idle') return;
    const d = this.d;
    d.sermon.beginStart();
    d.listeningStarted();
    d.listeningAnswered();
    this.setPhase('recording');
    const earlier = dir ? await d.call('read_session', { dir }).catch(() => null) : null;
    const now = d.now();
    if (dir && earlier) {
      d.sermon.startFrom(earlier, 0, now, { base: earlier.audio_s, runStart: now }, d.live.translationName);
      // Its start reckoned from its audio, for the documents' header line.
      this.record.set({ dir, name: folderName(dir), startedAt: now - earlier.audio_s * 1000 });
    } else {
      d.sermon.keep();
      if (dir) this.record.set({ dir, name: folderName(dir), startedAt: now });
    }
    d.setStatus('Listening · the recording goes on.');
    this.loadQuoteIndex();
  }

  // --- the summary while listening -------------------------------------------------------------

  private inputs(): SummaryInputs {
    return { verses: [...this.d.sermon.verses], lines: [...this.d.sermon.lines] };
  }

  private check(): void {
    if (this.phase !== 'recording' || !this.llm.get().enabled) return;
    if (updateDue(this.d.sermon.ai, this.d.now(), this.d.sermon.words())) void this.updateNow();
  }

  // "Update now", and the check's update.
  updateNow(): Promise<void> {
    if (!this.llm.get().enabled) return Promise.resolve();
    return this.d.sermon.updater.update(this.inputs(), this.d.sermon.changed);
  }

  complete = (req: SummaryRequest): Promise<string> => this.d.call('llm_complete', req);

  // --- verses.md while recording --------------------------------------------------------------------

  // What "verses.md" in the folder was last written from: kept in step while recording, so a
  // folder whose program ended without a stop (killed, the power gone) still lists the verses
  // shown. The stop writes it once more.
  private versesWritten: { dir: string; list: readonly SessionVerse[]; count: number } | null = null;
  private versesWriting = false;

  private versesInStep(): void {
    if (this.phase !== 'recording' || this.versesWriting) return;
    const dir = this.record.get()?.dir ?? '';
    const list = this.d.sermon.verses;
    const w = this.versesWritten;
    if (dir === '' || (w && w.dir === dir && w.list === list && w.count === list.length)) return;
    // Nothing to list yet in a folder not written to: a new recording waits for its first verse.
    if (list.length === 0 && w?.dir !== dir) return;
    this.versesWritten = { dir, list, count: list.length };
    this.versesWriting = true;
    this.d
      .call('save_session_file', { dir, name: 'verses.md', content: versesDocument(list, this.docContext()) })
      .catch((e: unknown) => this.d.log('error', `verses.md: ${errorText(e)}`))
      .finally(() => {
        this.versesWriting = false;
        this.versesInStep();
      });
  }

  // --- Stop -----------------------------------------------------------------------------------------

  private docContext(): DocContext {
    const r = this.record.get();
    return {
      clock: this.d.clock ?? localClock,
      startedAt: r?.startedAt ?? this.d.now(),
      speechModel: this.d.model(),
      audioFile: this.audioFile,
    };
  }

  modelName(): string {
    return this.llm.get().model || 'AI';
  }

  guessLines(): string[] {
    return [...this.d.sermon.earlierTexts, ...this.d.live.lines().map((l) => l.text)].slice(-80);
  }

  summaryDocument(c: DocContext, model: string): string {
    const s = this.d.sermon;
    const ai = s.ai.summary;
    return ai && ai.points.length > 0
      ? aiDocument(ai, c, model)
      : localDocument(s.notes, this.guessLines(), s.verses, c);
  }

  async stop(reason?: string): Promise<void> {
    if (this.phase !== 'recording') return;
    const d = this.d;
    this.setPhase('idle');
    d.listeningStopped();
    const c = this.docContext();
    const model = this.modelName();
    const inputs = this.inputs();
    const settings = this.llm.get();
    let folder: string | null = null;
    try {
      folder = await d.call('stop_listening', { summary: this.summaryDocument(c, model) });
    } catch {
      folder = null;
    }
    const texts = stopTexts(reason, folder !== null);
    d.setStatus(texts.status);
    if (folder === null) return;
    const dir = folder;
    await d
      .call('save_session_file', { dir, name: 'verses.md', content: versesDocument(inputs.verses, c) })
      .catch((e: unknown) => d.log('error', `verses.md: ${errorText(e)}`));
    const open = { label: 'Open folder', onClick: () => void d.call('open_session_folder', { dir }).catch(() => {}) };
    if (texts.notice?.kind === 'warning') d.notices.warning(texts.notice.text, open, true);
    else if (texts.notice) d.notices.success(texts.notice.text, open);
    if (settings.enabled && inputs.lines.length > 0) void this.finalSummary(dir, inputs, c, model);
  }

  // In the background, on what was heard up to the stop; writes only into the stopped folder.
  private async finalSummary(dir: string, inputs: SummaryInputs, c: DocContext, model: string): Promise<void> {
    const d = this.d;
    try {
      const summary = await finalSummary(this.complete, inputs);
      await d.call('save_session_file', { dir, name: 'summary.md', content: aiDocument(summary, c, model) });
      d.notices.success('AI summary saved with the recording');
    } catch (e) {
      const text = errorText(e);
      d.log('error', `final ai summary: ${text}`);
      d.notices.error(`The final AI summary failed; summary.md has the last live one. ${withoutErrorPrefix(text)}`);
    }
  }

  // --- the panel's buttons -------------------------------------------------------------------------

  async summaryNow(): Promise<void> {
    const s = this.d.sermon;
    const slide = summarySlide(s.notes, s.ai.summary, this.guessLines());
    if (!slide) return this.d.setStatus('Nothing to summarize yet.');
    await this.d.live.showSlide(slide);
  }

  async copyNotes(): Promise<void> {
    const s = this.d.sermon;
    const out = copyNotes(s.notes, s.ai.summary, this.docContext(), this.modelName());
    try {
      await this.d.clipboard(out.text);
      this.d.setStatus(out.status);
    } catch {
      this.d.setStatus('Copy failed.');
    }
  }

  // A verse button of the AI summary: the verse as shown before, else looked up without moving
  // the live lookup's context.
  async showSummaryVerse(label: string): Promise<void> {
    const d = this.d;
    const shown = d.live.shown().find((s) => s.label === label)?.hit ?? null;
    // The click takes its turn on the screen now: a key pressed while the verse is looked up acts
    // after it.
    const hit = shown
      ? Promise.resolve(shown)
      : d
          .call('lookup_live', { input: label, translation: d.live.translation(), commit: false })
          .then((hits) => hits[0] ?? null);
    await d.live.showWhenFound(hit, '');
  }

  // --- the settings panel ------------------------------------------------------------------------

  // The panel opens on the stored settings; a failure shows the defaults.
  async loadSettings(): Promise<LlmSettings> {
    try {
      const s = await this.d.call('llm_settings', {});
      if (!s || typeof s !== 'object') return NO_LLM;
      return { ...NO_LLM, ...s, protocol: s.protocol || 'openai' };
    } catch {
      return NO_LLM;
    }
  }

  async saveSettings(s: {
    enabled: boolean;
    protocol: string;
    baseUrl: string;
    model: string;
    apiKey: string | null;
  }): Promise<LlmSettings> {
    await this.d.call('set_llm_settings', s);
    const fresh = await this.loadSettings();
    this.llm.set(fresh);
    return fresh;
  }
}
