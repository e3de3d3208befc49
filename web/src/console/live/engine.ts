// The console's live logic: transcript events become detected verses in a short queue, and a
// 200 ms timer fires them onto the screen (console/screen.ts, which owns what is on it, Hold,
// Blackout, Logo and the keys). It is plain TypeScript over an injected clock and command caller,
// so the page and the tests run the same code; the components only read its fields when they render.
import type { BibleRef, Caller, Slide, TranscriptEvent, TranslationMeta, VerseHit } from '../../bridge';
import type { LabelPref } from '../../lib/storage';
import { labelledTranslation } from '../../lib/bibles';
import { hitCoversVerse, type VersesMode as VersesPerSlide } from '../../lib/verseGrouping';
import { cutTrailingNumbers, firstWords, isJunk, normalise, stripAnnotations } from '../../lib/text';
import type { LastShown, Screen } from '../screen';
import type { SetStatus } from '../status';
import { nearVerseOnScreen } from '../../lib/quotes';
import type { NotesHooks, QuoteHooks, RecordingHooks, VoiceHooks } from './hooks';

// The commands this logic calls (the screen calls its own).
export type LiveCaller = Caller<'lookup_live' | 'verse_at' | 'verse_range' | 'set_live_context' | 'show_verse'>;

// --- the records --------------------------------------------------------------------------------

export interface Detection {
  id: number;
  label: string;
  hit: VerseHit;
  trigger: string;
  kind: 'ref' | 'quote';
  fireAt: number;
  status: 'pending' | 'done';
  replaces?: string;
}

// A waiting verse as the core keeps it for a console page built again: a detection less its
// page-local id and status (console/live/held.ts).
export type WaitingVerse = Pick<Detection, 'label' | 'hit' | 'trigger' | 'kind' | 'fireAt' | 'replaces'>;

export interface TranscriptLine {
  text: string;
  labels: string[];
}

interface PartialSegment {
  seg: number;
  text: string;
  labels: string[];
  fired: string[];
  out: string[];
}

interface ReadingFollow {
  slides: VerseHit[];
  idx: number;
}

interface ShownEntry {
  label: string;
  hit: VerseHit;
}

export interface LiveDeps {
  call: LiveCaller;
  screen: Screen;
  now: () => number;
  translations: () => TranslationMeta[];
  liveTranslation: () => string;
  labelPref: () => LabelPref;
  versesPerSlide: () => VersesPerSlide;
  groupHits: (hits: VerseHit[], mode: VersesPerSlide) => VerseHit[];
  streaming: () => boolean;
  setStatus: SetStatus;
  requestRender: () => void;
  // The page's developer console: lookups that fail produce no detection and no notice.
  devLog: (message: string, error: unknown) => void;
  // An operation the timer started failed (the page logs it as an unhandled rejection would be).
  failed: (error: unknown) => void;
  voice: VoiceHooks;
  notes: NotesHooks;
  recording: RecordingHooks;
  quotes: QuoteHooks;
  recordingRuns: () => boolean;
  // Runs `fn` once after `ms` on the page's event loop; the answer cancels it.
  later: (fn: () => void, ms: number) => () => void;
  // Measuring points for the benchmark; absent in normal use.
  probe?: (stage: 'transcript' | 'queued' | 'shown', label: string, detail?: string) => void;
}

// --- the rules' figures -----------------------------------------------------------------------------

const QUEUE_LIMIT = 8;
export const QUOTE_DELAY_MS = 600;
const REQUEUE_MS = 30_000;
const QUOTE_REQUEUE_MS = 180_000;
const TAKEN_DOWN_MS = 60_000;
const SWAP_BACK_MS = 10_000;
const REVISION_MS = 1_500;
export const FIRE_TICK_MS = 200;
const SHOWN_LIMIT = 12;
const LINES_LIMIT = 200;
const RAW_LIMIT = 60;
// The wake word heard alone in a partial takes the verse down only once no word has followed it
// for this long. A command said after it ("orv next verse") arrives within it, word by word from a
// streaming engine (a word every 300 ms, a 560 ms chunk at most) or in the segmented engine's next
// partial (every half second and its decoding), and cancels the take-down, which would otherwise
// put the slide before the verse on the wall until the command's own result replaced it. It stays
// under the streaming engine's second of silence before the utterance's final.
const WAKE_TAKE_DOWN_MS = 700;

const EMPTY_PARTIAL = (seg = -1): PartialSegment => ({ seg, text: '', labels: [], fired: [], out: [] });

function isSingleVerse(ref: BibleRef | null): ref is BibleRef & { verse: number } {
  return ref != null && ref.verse != null && ref.end_verse == null;
}

function isRange(ref: BibleRef | null): ref is BibleRef & { verse: number; end_verse: number } {
  return ref != null && ref.verse != null && ref.end_verse != null && ref.end_verse > ref.verse;
}

export class LiveEngine {
  // Queue and maps.
  private _queue: Detection[] = [];
  readonly queuedAt = new Map<string, number>();
  readonly takenDown = new Map<string, number>();
  private nextId = 1;

  // What the live logic adds to the screen: the verse on it (when one is) and the reading followed.
  private _verse: VerseHit | null = null;
  private _verseAt = 0;
  private _follow: ReadingFollow | null = null;
  private _shown: ShownEntry[] = [];

  // Transcript state.
  private _partial: PartialSegment = EMPTY_PARTIAL();
  private _wakeTakeDownSeg = -1;
  // The take-down that the wake word alone asked for in a partial of utterance `seg`, waiting to
  // see whether a command follows.
  private wakeWait: { seg: number; cancel: () => void } | null = null;
  private _lines: TranscriptLine[] = [];
  private _raw: string[] = [];
  private _timing = '';

  private readonly sc: Screen;
  // Filled in by voice control and quote matching once they exist beside the engine.
  private _voice: VoiceHooks;
  private _quotes: QuoteHooks;

  // Read from outside; changed only by the engine and the methods below.
  get queue(): Detection[] {
    return this._queue;
  }
  get verse(): VerseHit | null {
    return this._verse;
  }
  get verseAt(): number {
    return this._verseAt;
  }
  get follow(): ReadingFollow | null {
    return this._follow;
  }
  get shown(): ShownEntry[] {
    return this._shown;
  }
  get partial(): PartialSegment {
    return this._partial;
  }
  get wakeTakeDownSeg(): number {
    return this._wakeTakeDownSeg;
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
    this._follow = follow;
  }

  // The utterance whose wake word alone took the verse down (-1 for none).
  setWakeTakeDownSeg(seg: number): void {
    this._wakeTakeDownSeg = seg;
  }

  // When the verse on screen went up (a spoken correction counts within a time of it).
  setVerseAt(ms: number): void {
    this._verseAt = ms;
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
    this.sc.attach({
      dropPending: () => this.dropPending(),
      endFollow: () => {
        this._follow = null;
      },
      tookDown: (label, back) => {
        this.takenDown.set(label, this.d.now());
        // The verse put back is the one → and the spoken steps go on from, as the wall shows it.
        if (back) {
          this._verse = back;
          this.setContext(back);
        }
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

  private setSlide(slide: Slide) {
    this.sc.setSlide(slide);
    this.render();
  }

  // --- translation label --------------------------------------------------------------------------

  labelTranslation(hit: VerseHit): VerseHit {
    return { ...hit, translation: labelledTranslation(hit.translation, this.d.translations(), this.d.labelPref()) };
  }

  // --- showing ------------------------------------------------------------------------------------

  // `trigger` is the words that brought the verse up; absent for a show by hand or navigation.
  showHit(hit: VerseHit, trigger: string | null = null): Promise<void> {
    return this.sc.serial(() => this.doShowHit(hit, trigger));
  }

  // A verse from an answer that may still be on its way (Enter in Find a verse, a spoken command).
  // It takes its turn on the screen when it is asked for, so what the operator does after it (B,
  // L, U, another command) acts after it and is never overtaken by the late answer. `accept`,
  // called in that turn, may still refuse the hit (the screen moved on meanwhile). True when shown;
  // with no hit, a refused one or a lookup that failed, nothing is shown.
  showWhenFound(
    answer: Promise<VerseHit | null>,
    trigger: string | null = null,
    accept: (hit: VerseHit) => boolean = () => true,
  ): Promise<boolean> {
    let shown = false;
    return this.sc
      .serial(async () => {
        let hit: VerseHit | null;
        try {
          hit = await answer;
        } catch (e) {
          this.d.devLog('lookup failed', e);
          return;
        }
        if (!hit || !accept(hit)) return;
        await this.doShowHit(hit, trigger);
        shown = true;
      })
      .then(() => shown);
  }

  showFollowSlide(index: number): Promise<void> {
    return this.sc.serial(() => this.doShowFollowSlide(index));
  }

  swapHit(hit: VerseHit, oldLabel: string, trigger: string | null = null): Promise<void> {
    return this.sc.serial(() => this.doSwapHit(hit, oldLabel, trigger));
  }

  private async doShowHit(hit: VerseHit, trigger: string | null): Promise<void> {
    // The record of what is shown names the new label only once the core has shown it: a failed
    // show must not make a take-down or a swap act on a verse that never reached the screen.
    const shown = this.showing(hit.label);
    const ref = hit.reference;
    if (this.follow && isSingleVerse(ref)) {
      const idx = this.follow.slides.findIndex((s) => hitCoversVerse(s, ref.book, ref.chapter, ref.verse));
      if (idx >= 0) {
        await this.doShowFollowSlide(idx);
        this.sc.lastShown = { ...shown, slide: this.sc.slide };
        const f = this.follow;
        this.d.setStatus(
          `Following the reading: ${f.slides[idx].label} (${idx + 1} of ${f.slides.length})`,
          this.sc.whileShown(),
        );
        return;
      }
    }
    let show = hit;
    if (isRange(ref)) {
      const verses = await this.d.call('verse_range', {
        book: ref.book,
        chapter: ref.chapter,
        from: ref.verse,
        to: ref.end_verse,
        translation: this.d.liveTranslation(),
      });
      const groups = this.d.groupHits(verses, this.d.versesPerSlide());
      if (groups.length > 1) {
        this._follow = { slides: groups, idx: 0 };
        await this.doShowFollowSlide(0);
        this.sc.lastShown = { ...shown, slide: this.sc.slide };
        return;
      }
      if (groups.length === 1) show = groups[0];
    }
    const slide = await this.d.call('show_verse', { hit: this.labelTranslation(show) });
    this._follow = null;
    this.sc.lastShown = { ...shown, slide };
    this._verse = show;
    this._verseAt = this.d.now();
    this.setContext(show);
    if (this.d.recordingRuns())
      this.d.recording.verseShown({
        at: this.d.now(),
        label: show.label,
        translation: show.translation,
        text: show.text,
      });
    if (this.shown[this.shown.length - 1]?.label !== show.label) {
      this.shown.push({ label: show.label, hit: show });
      if (this.shown.length > SHOWN_LIMIT) this.shown.splice(0, this.shown.length - SHOWN_LIMIT);
    }
    this.d.notes.verseShown(show.label, show.text, trigger);
    this.d.probe?.('shown', hit.label);
    this.setSlide(slide);
  }

  // The record of a verse going up, taken before it is shown: what is on screen now is the slide
  // before it, and the verse that slide shows, when it is a verse.
  private showing(label: string): LastShown {
    const before = this.sc.slide;
    return {
      before,
      beforeVerse: before?.kind === 'verse' ? this._verse : null,
      label,
      at: this.d.now(),
      slide: null,
    };
  }

  // A verse of a service item: on screen and the verse the verse steps continue from, but not in
  // the shown list, the notes or the recording's verse log.
  showServiceVerse(hit: VerseHit): Promise<void> {
    return this.sc.serial(async () => {
      const slide = await this.d.call('show_verse', { hit: this.labelTranslation(hit) });
      this._follow = null;
      this._verse = hit;
      this._verseAt = this.d.now();
      this.setContext(hit);
      this.sc.otherSlideShown(slide);
      this.render();
    });
  }

  private setContext(hit: VerseHit) {
    const r = hit.reference;
    if (!r) return;
    this.d.call('set_live_context', { book: r.book, chapter: r.chapter }).catch(() => undefined);
  }

  // Each slide of a reading is a verse step of its own: a take-down after → (or after the reading
  // moved on by itself) puts back the slide of the reading before it. A show of a verse that lands
  // in the reading names itself afterwards.
  private async doShowFollowSlide(index: number): Promise<void> {
    const f = this.follow;
    if (!f) return;
    const idx = Math.max(0, Math.min(f.slides.length - 1, index));
    this.voice.resetHeard(this.partial.seg, this.voice.followTokens(this.partial.text).length);
    const hit = f.slides[idx];
    const shown = this.showing(hit.label);
    const slide = await this.d.call('show_verse', { hit: this.labelTranslation(hit) });
    this.sc.lastShown = { ...shown, slide };
    f.idx = idx;
    this._verse = hit;
    this._verseAt = this.d.now();
    this.setContext(hit);
    this.d.notes.followNote(`${hit.label} — ${firstWords(hit.text, 12)}`);
    this.setSlide(slide);
  }

  private async doSwapHit(hit: VerseHit, oldLabel: string, trigger: string | null): Promise<void> {
    const prior = this.sc.lastShown;
    await this.doShowHit(hit, trigger);
    // A take-down after the swap goes back to what was on screen before the replaced verse.
    if (prior && prior.label === oldLabel && this.sc.lastShown) {
      this.sc.lastShown.before = prior.before;
      this.sc.lastShown.beforeVerse = prior.beforeVerse;
    }
    this.sc.lastSwap = { from: oldLabel, to: hit.label, at: this.d.now() };
    let i = -1;
    for (let k = this.shown.length - 1; k >= 0; k--)
      if (this.shown[k].label === oldLabel) {
        i = k;
        break;
      }
    if (i >= 0 && i !== this.shown.length - 1) this.shown.splice(i, 1);
    this.queuedAt.delete(oldLabel);
    this.d.notes.forgetLabel(oldLabel);
    this.d.setStatus(`Swapped ${oldLabel} for ${hit.label}`, this.sc.whileShown());
    this.render();
  }

  // --- the fire timer -----------------------------------------------------------------------------

  tick(): void {
    if (this.sc.hold) return;
    const now = this.d.now();
    const due = this.queue.filter((q) => q.status === 'pending' && q.fireAt <= now);
    if (due.length === 0) return;
    for (const q of due) q.status = 'done';
    this._queue = this.queue.filter((q) => q.status !== 'done');
    for (const q of due) this.sc.start(() => this.fire(q));
    this.render();
  }

  // Decided when its turn comes, so it sees what the detections before it put on screen.
  private fire(q: Detection): Promise<void> {
    const onScreen = this.verse?.label;
    if (q.replaces !== undefined && q.replaces === onScreen) return this.doSwapHit(q.hit, q.replaces, q.trigger);
    const s = this.sc.lastSwap;
    if (s && s.from === q.label && onScreen === s.to && this.d.now() - s.at < SWAP_BACK_MS)
      return this.doSwapHit(q.hit, s.to, q.trigger);
    return this.doShowHit(q.hit, q.trigger);
  }

  // --- the queue ----------------------------------------------------------------------------------

  private pendingWith(label: string): boolean {
    return this.queue.some((q) => q.status === 'pending' && q.label === label);
  }

  queueHits(hits: VerseHit[], line: TranscriptLine, replace: VerseHit | null = null): string[] {
    const queued: string[] = [];
    let candidate = replace;
    for (const hit of hits) {
      const label = hit.label;
      const now = this.d.now();
      const at = this.queuedAt.get(label);
      if (at !== undefined && now - at < REQUEUE_MS) continue;
      const down = this.takenDown.get(label);
      if (down !== undefined && now - down < TAKEN_DOWN_MS) continue;
      if (this.verse?.label === label && this.sc.slide?.kind === 'verse') continue;
      if (this.pendingWith(label)) continue;
      this.queuedAt.set(label, now);
      line.labels.push(label);
      if (this.queue.length >= QUEUE_LIMIT) this.queue.shift();
      let replaces: string | undefined;
      if (candidate && candidate.reference && hit.reference && candidate.reference.book === hit.reference.book) {
        replaces = candidate.label;
        candidate = null;
      }
      this.queue.push({
        id: this.nextId++,
        label,
        hit,
        trigger: line.text,
        kind: 'ref',
        fireAt: now,
        status: 'pending',
        ...(replaces !== undefined ? { replaces } : {}),
      });
      queued.push(label);
      this.d.probe?.('queued', label, line.text);
    }
    if (hits.length > 0) this.render();
    return queued;
  }

  // A quotation found by meaning waits 600 ms (its countdown shows) and skips the 8-entry trim. It
  // is not queued again within 3 minutes, while the same verse waits, while the line is near the
  // verse on screen (the screen may have changed while the model worked), when it is the verse on
  // screen (showing it again would make U put it straight back) or within a minute of the
  // operator taking it down. True when queued.
  queueQuote(hit: VerseHit, line: string): boolean {
    const label = hit.label;
    const now = this.d.now();
    const at = this.queuedAt.get(label);
    if (at !== undefined && now - at < QUOTE_REQUEUE_MS) return false;
    const down = this.takenDown.get(label);
    if (down !== undefined && now - down < TAKEN_DOWN_MS) return false;
    if (this.verse?.label === label && this.sc.slide?.kind === 'verse') return false;
    if (this.pendingWith(label)) return false;
    if (this.nearVerseOnScreen(line)) return false;
    this.queuedAt.set(label, now);
    this.queue.push({
      id: this.nextId++,
      label: hit.label,
      hit,
      trigger: firstWords(line, 10),
      kind: 'quote',
      fireAt: now + QUOTE_DELAY_MS,
      status: 'pending',
    });
    this.d.probe?.('queued', label, line);
    this.render();
    return true;
  }

  nearVerseOnScreen(text: string): boolean {
    return nearVerseOnScreen(text, { slideKind: this.sc.slide?.kind ?? null, follow: this.follow, verse: this.verse });
  }

  private async detectReferences(text: string, line: TranscriptLine): Promise<void> {
    let hits: VerseHit[];
    try {
      hits = await this.d.call('lookup_live', { input: text, translation: this.d.liveTranslation(), commit: true });
    } catch (e) {
      this.d.devLog('lookup_live failed', e);
      return;
    }
    this.queueHits(
      hits.filter((h) => !h.reference || h.reference.verse != null),
      line,
    );
  }

  // --- transcript ---------------------------------------------------------------------------------

  onFinal(ev: TranscriptEvent): void {
    const text = ev.text ?? '';
    const seg = typeof ev.seg === 'number' ? ev.seg : -1;
    this.d.probe?.('transcript', text);
    this.voice.followFinal(text, seg);
    this.settleWake(text, seg);
    const fired = this.partial.fired;
    this._partial = EMPTY_PARTIAL();
    if (text.trim() === '') return this.render();
    this.raw.push(text);
    if (this.raw.length > RAW_LIMIT) this.raw.splice(0, this.raw.length - RAW_LIMIT);
    this._timing = `native ${ev.ms} ms · ${firstWords(text, 8)}`;
    if (isJunk(text)) return this.render();
    // A line a voice step takes is still a line of the service: the transcript, the notes and the
    // recording get it like any other; only the lookups are left out.
    const rest = this.voice.findWakeWord(text);
    if (rest !== null) {
      if (!(rest === '' && seg === this.wakeTakeDownSeg)) this.voice.wakeCommand(rest, seg);
      this.recordLine(text, fired);
      return this.render();
    }
    if (this.voice.isClearPhrase(normalise(text))) {
      void this.sc.clearScreen().catch((e: unknown) => this.d.failed(e));
      this.recordLine(text, fired);
      return this.render();
    }
    if (!this.sc.hold && (this.voice.voiceNavigation(text) || this.voice.voiceCorrection(text))) {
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
    const rest = this.voice.findWakeWord(t);
    if (rest !== null) {
      if (rest === '') this.wakeAlone(seg);
      // A command follows the wake word: only its final decides what the screen shows.
      else this.cancelWake(seg);
      this.render();
      return;
    }
    // A revision without the wake word: the words no longer ask for a take-down.
    this.cancelWake(seg);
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
    const queued = this.queueHits(candidates, { text: t, labels: [] }, replace);
    if (replace && this.queue.some((q) => q.status === 'pending' && q.replaces === replace.label)) {
      rec.out.push(replace.label);
      rec.fired = rec.fired.filter((l) => l !== replace.label);
    }
    for (const l of queued) if (!rec.fired.includes(l)) rec.fired.push(l);
  }

  // --- the wake word alone -----------------------------------------------------------------------

  // The first partial with nothing after the wake word waits; a second one in a row (the segmented
  // engine decodes the utterance again half a second later; a streaming engine never repeats a
  // partial) has heard that nothing followed, and takes the verse down at once.
  private wakeAlone(seg: number): void {
    if (seg === this.wakeTakeDownSeg) return;
    if (this.wakeWait?.seg === seg) return this.wakeTakeDown(seg);
    this.wakeWait?.cancel();
    this.wakeWait = { seg, cancel: this.d.later(() => this.wakeTakeDown(seg), WAKE_TAKE_DOWN_MS) };
  }

  private cancelWake(seg: number): void {
    if (this.wakeWait?.seg !== seg) return;
    this.wakeWait.cancel();
    this.wakeWait = null;
  }

  private wakeTakeDown(seg: number): void {
    this.cancelWake(seg);
    if (seg === this.wakeTakeDownSeg) return;
    this._wakeTakeDownSeg = seg;
    void this.sc.takeDown().catch((e: unknown) => this.d.failed(e));
  }

  // The final of an utterance whose partial is waiting to take the verse down: the wake word alone
  // takes it down now (its final, "ORV", may be too short a line to go further), anything else
  // leaves the decision to the final's own steps.
  private settleWake(text: string, seg: number): void {
    if (this.wakeWait?.seg !== seg) return;
    if (this.voice.findWakeWord(stripAnnotations(text)) === '') this.wakeTakeDown(seg);
    else this.cancelWake(seg);
  }

  // --- the queue under Hold ------------------------------------------------------------------------

  dropPending(): void {
    this._queue = this.queue.filter((q) => q.status !== 'pending');
    this.render();
  }

  // The verses that waited under Hold in the console page before this one (closed and built
  // again, or reloaded, in this run): they wait again, oldest first and ahead of any queued since,
  // and each counts as queued when it first was, so hearing it again does not queue it twice.
  restoreWaiting(waiting: WaitingVerse[]): void {
    const back: Detection[] = [];
    for (const w of waiting) {
      if (this.pendingWith(w.label) || back.some((b) => b.label === w.label)) continue;
      back.push({ ...w, id: this.nextId++, status: 'pending' });
      const queuedAt = w.kind === 'quote' ? w.fireAt - QUOTE_DELAY_MS : w.fireAt;
      if (queuedAt > (this.queuedAt.get(w.label) ?? -Infinity)) this.queuedAt.set(w.label, queuedAt);
    }
    if (back.length === 0) return;
    this._queue = [...back, ...this.queue];
    this.render();
  }

  fireNow(q: Detection): Promise<void> {
    q.status = 'done';
    this._queue = this.queue.filter((x) => x !== q);
    this.sc.forgetRemembered();
    this.render();
    return this.sc.serial(() => this.doShowHit(q.hit, q.trigger));
  }

  // --- verse navigation ---------------------------------------------------------------------------

  jumpTo(chapter: number, verse: number): Promise<void> {
    return this.sc.serial(async () => {
      const r = this.verse?.reference;
      if (!r) return;
      const hit = await this.d.call('verse_at', {
        book: r.book,
        chapter,
        verse,
        translation: this.d.liveTranslation(),
      });
      if (hit) {
        this._follow = null;
        await this.doShowHit(hit, null);
        // Names the verse on screen: it goes with it.
        this.d.setStatus(hit.label, this.sc.whileShown());
      } else {
        this.d.setStatus(`There is no ${verse > 1 ? `verse ${verse} in ` : ''}chapter ${chapter} there.`);
      }
    });
  }

  nextVerse(): Promise<void> {
    return this.sc.serial(async () => {
      const f = this.follow;
      if (f && f.idx < f.slides.length - 1) return this.doShowFollowSlide(f.idx + 1);
      if (!this.verse) return;
      const r = f ? f.slides[f.idx].reference : this.verse.reference;
      if (!r || r.verse == null) return;
      const hit = await this.d.call('verse_at', {
        book: r.book,
        chapter: r.chapter,
        verse: (r.end_verse ?? r.verse) + 1,
        translation: this.d.liveTranslation(),
      });
      if (!hit) return this.d.setStatus('End of chapter reached.');
      this._follow = null;
      await this.doShowHit(hit, null);
    });
  }

  previousVerse(): Promise<void> {
    return this.sc.serial(async () => {
      const f = this.follow;
      if (f && f.idx > 0) return this.doShowFollowSlide(f.idx - 1);
      const r = this.verse?.reference;
      if (!r || r.verse == null || r.verse <= 1) return;
      const hit = await this.d.call('verse_at', {
        book: r.book,
        chapter: r.chapter,
        verse: r.verse - 1,
        translation: this.d.liveTranslation(),
      });
      if (!hit) return;
      this._follow = null;
      await this.doShowHit(hit, null);
    });
  }
}

export function isStreamingModel(model: string): boolean {
  return model === 'deepgram' || model.startsWith('nemotron');
}
