// The console's live logic: transcript events become detected verses in a short queue, and a
// 200 ms timer fires them onto the screen (console/screen.ts, which owns what is on it, Hold,
// Blackout, Logo and the keys, and shows each verse). It is plain TypeScript over an injected
// clock and command caller, so the page and the tests run the same code; the components only read
// its fields when they render. The engine holds the transcript pipelines and hands their steps to
// its parts: the detection queue (queue.ts), the wake word and voice steps (voice.ts), the verses
// shown with the reading follow (verses.ts) and the verse navigation (navigation.ts).
import type { Caller, TranscriptEvent, VerseHit } from '../../bridge';
import { cutTrailingNumbers, firstWords, isJunk, stripAnnotations } from '../../lib/text';
import type { Screen } from '../screen';
import type { QuoteHooks, VoiceHooks } from './hooks';
import { DetectionQueue, type Detection, type TranscriptLine, type WaitingVerse } from './queue';
import { VerseNavigation } from './navigation';
import { LiveVerses, type LiveSurroundings, type ReadingFollow } from './verses';
import { VoiceSteps } from './voice';

// The commands this logic calls (the screen calls its own, and shows the verses).
export type LiveCaller = Caller<'lookup_live' | 'verse_at' | 'verse_range' | 'set_live_context'>;

interface PartialSegment {
  seg: number;
  text: string;
  labels: string[];
  fired: string[];
  out: string[];
}

export interface LiveDeps extends LiveSurroundings {
  call: LiveCaller;
  streaming: () => boolean;
  // An operation the timer started failed (the page logs it as an unhandled rejection would be).
  failed: (error: unknown) => void;
  voice: VoiceHooks;
  quotes: QuoteHooks;
  // Runs `fn` once after `ms` on the page's event loop; the answer cancels it.
  later: (fn: () => void, ms: number) => () => void;
  // Measuring points for the benchmark; absent in normal use.
  probe?: (stage: 'transcript' | 'queued' | 'shown', label: string, detail?: string) => void;
}

// --- the rules' figures -----------------------------------------------------------------------------

const REVISION_MS = 1_500;
const LINES_LIMIT = 200;
const RAW_LIMIT = 60;

const EMPTY_PARTIAL = (seg = -1): PartialSegment => ({ seg, text: '', labels: [], fired: [], out: [] });

export class LiveEngine {
  // The parts the pipelines hand their steps to.
  private readonly verses: LiveVerses;
  private readonly navigation: VerseNavigation;
  private readonly detections: DetectionQueue;
  private readonly steps: VoiceSteps;

  // Transcript state.
  private _partial: PartialSegment = EMPTY_PARTIAL();
  private _lines: TranscriptLine[] = [];
  private _raw: string[] = [];
  private _timing = '';

  private readonly sc: Screen;
  // Filled in by voice control and quote matching once they exist beside the engine.
  private _voice: VoiceHooks;
  private _quotes: QuoteHooks;

  // Read from outside; changed only by the engine, its parts and the methods below.
  get queue(): Detection[] {
    return this.detections.queue;
  }
  get queuedAt(): Map<string, number> {
    return this.detections.queuedAt;
  }
  get takenDown(): Map<string, number> {
    return this.detections.takenDown;
  }
  get verse(): VerseHit | null {
    return this.verses.verse;
  }
  get verseAt(): number {
    return this.verses.verseAt;
  }
  get follow(): ReadingFollow | null {
    return this.verses.follow;
  }
  get shown(): LiveVerses['shown'] {
    return this.verses.shown;
  }
  get partial(): PartialSegment {
    return this._partial;
  }
  get wakeTakeDownSeg(): number {
    return this.steps.wakeTakeDownSeg;
  }
  get lines(): TranscriptLine[] {
    return this._lines;
  }
  get raw(): string[] {
    return this._raw;
  }
  get timing(): string {
    return this._timing;
  }
  get voice(): VoiceHooks {
    return this._voice;
  }
  get quotes(): QuoteHooks {
    return this._quotes;
  }

  // Voice control and quote matching, once they exist beside the engine.
  connect(hooks: { voice?: VoiceHooks; quotes?: QuoteHooks }): void {
    if (hooks.voice) this._voice = hooks.voice;
    if (hooks.quotes) this._quotes = hooks.quotes;
  }

  // A voice command started or ended following a reading.
  setFollow(follow: ReadingFollow | null): void {
    this.verses.setFollow(follow);
  }

  // The utterance whose wake word alone took the verse down (-1 for none).
  setWakeTakeDownSeg(seg: number): void {
    this.steps.setWakeTakeDownSeg(seg);
  }

  // When the verse on screen went up (a spoken correction counts within a time of it).
  setVerseAt(ms: number): void {
    this.verses.setVerseAt(ms);
  }

  // The transcript's lines and raw finals as the recording flow keeps them (a new recording
  // starts without what was said before it).
  setLines(lines: TranscriptLine[]): void {
    this._lines = lines;
  }
  setRaw(raw: string[]): void {
    this._raw = raw;
  }

  constructor(private readonly d: LiveDeps) {
    this.sc = d.screen;
    this._voice = d.voice;
    this._quotes = d.quotes;
    this.verses = new LiveVerses({
      ...d,
      resetHeard: () => this.voice.resetHeard(this.partial.seg, this.voice.followTokens(this.partial.text).length),
      requeue: (label) => this.detections.queuedAt.delete(label),
    });
    this.navigation = new VerseNavigation({ ...d, verses: this.verses });
    this.detections = new DetectionQueue({ ...d, verses: this.verses });
    this.steps = new VoiceSteps({ ...d, voice: () => this.voice });
    this.sc.attach({
      dropPending: () => this.dropPending(),
      endFollow: () => this.verses.setFollow(null),
      tookDown: (label, back) => {
        this.takenDown.set(label, this.d.now());
        if (back) this.verses.putBack(back);
      },
      nextVerse: () => this.nextVerse(),
      previousVerse: () => this.previousVerse(),
      showFirstPending: () => {
        const q = this.queue.find((x) => x.status === 'pending');
        if (!q) return false;
        this.fireNow(q).catch((e: unknown) => this.d.failed(e));
        return true;
      },
    });
  }

  private render() {
    this.d.requestRender();
  }

  // --- the parts' operations, as the page, the voice commands and the screen ask for them --------

  tick(): void {
    this.detections.tick();
  }
  queueHits(hits: VerseHit[], line: TranscriptLine, replace: VerseHit | null = null): string[] {
    return this.detections.queueHits(hits, line, replace);
  }
  queueQuote(hit: VerseHit, line: string): boolean {
    return this.detections.queueQuote(hit, line);
  }
  dropPending(): void {
    this.detections.dropPending();
  }
  restoreWaiting(waiting: WaitingVerse[]): void {
    this.detections.restoreWaiting(waiting);
  }
  fireNow(q: Detection): Promise<void> {
    return this.detections.fireNow(q);
  }

  showHit(hit: VerseHit, trigger: string | null = null): Promise<void> {
    return this.verses.showHit(hit, trigger);
  }
  showWhenFound(
    answer: Promise<VerseHit | null>,
    trigger: string | null = null,
    accept?: (hit: VerseHit) => boolean,
  ): Promise<boolean> {
    return this.verses.showWhenFound(answer, trigger, accept);
  }
  showFollowSlide(index: number): Promise<void> {
    return this.verses.showFollowSlide(index);
  }
  swapHit(hit: VerseHit, oldLabel: string, trigger: string | null = null): Promise<void> {
    return this.verses.swapHit(hit, oldLabel, trigger);
  }
  showServiceVerse(hit: VerseHit): Promise<void> {
    return this.verses.showServiceVerse(hit);
  }
  jumpTo(chapter: number, verse: number): Promise<void> {
    return this.navigation.jumpTo(chapter, verse);
  }
  nextVerse(): Promise<void> {
    return this.navigation.nextVerse();
  }
  previousVerse(): Promise<void> {
    return this.navigation.previousVerse();
  }

  // --- transcript ---------------------------------------------------------------------------------

  onFinal(ev: TranscriptEvent): void {
    const text = ev.text ?? '';
    const seg = typeof ev.seg === 'number' ? ev.seg : -1;
    this.d.probe?.('transcript', text);
    this.voice.followFinal(text, seg);
    this.steps.settle(text, seg);
    const fired = this.partial.fired;
    this._partial = EMPTY_PARTIAL();
    if (text.trim() === '') return this.render();
    this.raw.push(text);
    if (this.raw.length > RAW_LIMIT) this.raw.splice(0, this.raw.length - RAW_LIMIT);
    this._timing = `native ${ev.ms} ms · ${firstWords(text, 8)}`;
    if (isJunk(text)) return this.render();
    // A line a voice step takes is still a line of the service: the transcript, the notes and the
    // recording get it like any other; only the lookups are left out.
    if (this.steps.takesFinal(text, seg)) {
      this.recordLine(text, fired);
      return this.render();
    }
    this.processLine(text, fired);
  }

  processLine(text: string, labels: string[]): void {
    const line = this.recordLine(text, labels);
    if (!line) return;
    void this.detectReferences(line.text, line);
    this.quotes.search(line.text);
  }

  private recordLine(text: string, labels: string[]): TranscriptLine | null {
    const t = stripAnnotations(text);
    if (t === '' || isJunk(t)) return null;
    const messages = this.d.notes.titleAndOutline(t);
    if (messages.length > 0) this.d.setStatus(messages[messages.length - 1]);
    const line: TranscriptLine = { text: t, labels: [...labels] };
    this.lines.push(line);
    if (this.lines.length > LINES_LIMIT) this.lines.splice(0, this.lines.length - LINES_LIMIT);
    if (this.d.recordingRuns()) this.d.recording.transcript({ at: this.d.now(), text: t });
    this.d.notes.keyLine(t);
    this.render();
    return line;
  }

  async onPartial(ev: TranscriptEvent): Promise<void> {
    const seg = ev.seg;
    this.d.probe?.('transcript', ev.text ?? '');
    if (seg !== this.partial.seg) this._partial = EMPTY_PARTIAL(seg);
    const rec = this.partial;
    const t = stripAnnotations(ev.text ?? '');
    rec.text = t;
    if (this.steps.partial(t, seg)) {
      this.render();
      return;
    }
    this.voice.followStep(t, seg);
    this._timing = `partial ${ev.ms} ms · ${firstWords(t, 8)}`;
    this.render();
    if (t === '' || isJunk(t)) return;
    let hits: VerseHit[];
    try {
      hits = await this.d.call('lookup_live', {
        input: cutTrailingNumbers(t),
        translation: this.d.liveTranslation(),
        commit: false,
      });
    } catch (e) {
      this.d.devLog('lookup_live failed', e);
      return;
    }
    if (this.partial.seg !== seg || this.partial !== rec) return;
    const current = hits.filter((h) => h.reference?.verse != null).map((h) => h.label);
    const previous = rec.labels;
    rec.labels = current;
    const streaming = this.d.streaming();
    const candidates = hits.filter(
      (h) => current.includes(h.label) && !rec.out.includes(h.label) && (streaming || previous.includes(h.label)),
    );
    if (candidates.length === 0) return;
    let replace: VerseHit | null = null;
    const v = this.verse;
    if (
      v &&
      this.sc.slide?.kind === 'verse' &&
      rec.fired.includes(v.label) &&
      !current.includes(v.label) &&
      this.d.now() - this.verseAt <= REVISION_MS
    )
      replace = v;
    const queued = this.detections.queueHits(candidates, { text: t, labels: [] }, replace);
    if (replace && this.queue.some((q) => q.status === 'pending' && q.replaces === replace.label)) {
      rec.out.push(replace.label);
      rec.fired = rec.fired.filter((l) => l !== replace.label);
    }
    for (const l of queued) if (!rec.fired.includes(l)) rec.fired.push(l);
  }

  private async detectReferences(text: string, line: TranscriptLine): Promise<void> {
    let hits: VerseHit[];
    try {
      hits = await this.d.call('lookup_live', { input: text, translation: this.d.liveTranslation(), commit: true });
    } catch (e) {
      this.d.devLog('lookup_live failed', e);
      return;
    }
    this.detections.queueHits(
      hits.filter((h) => !h.reference || h.reference.verse != null),
      line,
    );
  }
}

export function isStreamingModel(model: string): boolean {
  return model === 'deepgram' || model.startsWith('nemotron');
}
