// The console's live logic: transcript events become detected verses in a short queue, a 200 ms
// timer fires them onto the output window, and the operator's screen controls (Hold, blackout,
// logo, clear, take down, verse navigation) and keys act on the same screen state. It is plain
// TypeScript over an injected clock and command caller, so the page and the tests run the same
// code; the components only read its fields when they render.
import type { BibleRef, Slide, TranscriptEvent, TranslationMeta, VerseHit } from '../../bridge';
import type { LabelPref } from '../../lib/storage';
import { hitCoversVerse, type VersesMode as VersesPerSlide } from '../../lib/verseGrouping';
import { cutTrailingNumbers, firstWords, isJunk, normalise, stripAnnotations } from '../../lib/text';

// --- the commands this logic calls ----------------------------------------------------------------

export interface LiveCommandArgs {
  lookup_live: { input: string; translation?: string | null; commit: boolean };
  verse_at: { book: number; chapter: number; verse: number; translation?: string | null };
  verse_range: { book: number; chapter: number; from: number; to: number; translation?: string | null };
  set_live_context: { book: number; chapter: number };
  show_verse: { hit: VerseHit };
  show_slide: { kind: string; title: string; body: string; sub: string };
  projector_show: Record<string, never>;
}

export interface LiveCommandResult {
  lookup_live: VerseHit[];
  verse_at: VerseHit | null;
  verse_range: VerseHit[];
  set_live_context: null;
  show_verse: Slide;
  show_slide: Slide;
  projector_show: unknown;
}

export type LiveCaller = <C extends keyof LiveCommandArgs>(
  cmd: C,
  args: LiveCommandArgs[C],
) => Promise<LiveCommandResult[C]>;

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

export interface TranscriptLine {
  text: string;
  labels: string[];
}

export interface PartialSegment {
  seg: number;
  text: string;
  labels: string[];
  fired: string[];
  out: string[];
}

export interface LastShown {
  before: Slide | null;
  label: string;
  at: number;
}

export interface LastSwap {
  from: string;
  to: string;
  at: number;
}

export interface ReadingFollow {
  slides: VerseHit[];
  idx: number;
}

export interface ShownEntry {
  label: string;
  hit: VerseHit;
}

// --- the neighbours' hooks (voice control, quotations, notes, recording) --------------------------

// The voice steps the pipelines call in a fixed order; until voice control exists they take nothing.
export interface VoiceHooks {
  findWakeWord(text: string): string | null;
  wakeCommand(rest: string, seg: number): void;
  isClearPhrase(normalised: string): boolean;
  voiceNavigation(text: string): boolean;
  voiceCorrection(text: string): boolean;
  followStep(partial: string | null, seg: number): void;
  followFinal(text: string, seg: number): void;
  followTokens(text: string): string[];
  resetHeard(skipSeg: number, skipCount: number): void;
}

export interface NotesHooks {
  titleAndOutline(text: string): void;
  keyLine(text: string): void;
  verseShown(label: string, text: string, trigger: string): void;
  forgetLabel(label: string): void;
}

export interface RecordingHooks {
  verseShown(entry: { at: number; label: string; translation: string; text: string }): void;
  transcript(entry: { at: number; text: string }): void;
}

export interface QuoteHooks {
  search(text: string): void;
}

export const noVoice: VoiceHooks = {
  findWakeWord: () => null,
  wakeCommand: () => undefined,
  isClearPhrase: () => false,
  voiceNavigation: () => false,
  voiceCorrection: () => false,
  followStep: () => undefined,
  followFinal: () => undefined,
  followTokens: () => [],
  resetHeard: () => undefined,
};

export const noNotes: NotesHooks = {
  titleAndOutline: () => undefined,
  keyLine: () => undefined,
  verseShown: () => undefined,
  forgetLabel: () => undefined,
};

export const noRecording: RecordingHooks = { verseShown: () => undefined, transcript: () => undefined };
export const noQuotes: QuoteHooks = { search: () => undefined };

export interface ServiceNavigation {
  next(): void;
  previous(): void;
}

export interface LiveDeps {
  call: LiveCaller;
  now: () => number;
  translations: () => TranslationMeta[];
  liveTranslation: () => string;
  labelPref: () => LabelPref;
  versesPerSlide: () => VersesPerSlide;
  groupHits: (hits: VerseHit[], mode: VersesPerSlide) => VerseHit[];
  streaming: () => boolean;
  setStatus: (text: string) => void;
  requestRender: () => void;
  // The page's developer console: lookups that fail produce no detection and no notice.
  devLog: (message: string, error: unknown) => void;
  errorNotice: (text: string) => void;
  // An operation the timer started failed (the page logs it as an unhandled rejection would be).
  failed: (error: unknown) => void;
  // The slide on screen changed (the page stores it for a restart and follows video slides).
  slideChanged: (slide: Slide) => void;
  // The Service page's steps while it is the page shown and has registered them.
  serviceNavigation: () => ServiceNavigation | null;
  voice: VoiceHooks;
  notes: NotesHooks;
  recording: RecordingHooks;
  quotes: QuoteHooks;
  recordingRuns: () => boolean;
  // Measuring points for the benchmark; absent in normal use.
  probe?: (stage: 'transcript' | 'queued' | 'shown', label: string, detail?: string) => void;
}

// --- the rules' figures -----------------------------------------------------------------------------

export const QUEUE_LIMIT = 8;
export const QUOTE_DELAY_MS = 600;
export const REQUEUE_MS = 30_000;
export const TAKEN_DOWN_MS = 60_000;
export const TAKE_DOWN_WINDOW_MS = 120_000;
export const SWAP_BACK_MS = 10_000;
export const REVISION_MS = 1_500;
export const FIRE_TICK_MS = 200;
export const SHOWN_LIMIT = 12;
export const LINES_LIMIT = 200;
export const RAW_LIMIT = 60;

const EMPTY_PARTIAL = (seg = -1): PartialSegment => ({ seg, text: '', labels: [], fired: [], out: [] });

function isSingleVerse(ref: BibleRef | null): ref is BibleRef & { verse: number } {
  return ref != null && ref.verse != null && ref.end_verse == null;
}

function isRange(ref: BibleRef | null): ref is BibleRef & { verse: number; end_verse: number } {
  return ref != null && ref.verse != null && ref.end_verse != null && ref.end_verse > ref.verse;
}

function blankSlide(kind: string) {
  return { kind, title: '', body: '', sub: '' };
}

function slideArgs(s: Slide) {
  return { kind: s.kind, title: s.title, body: s.body, sub: s.sub };
}

export class LiveEngine {
  // Queue and maps.
  queue: Detection[] = [];
  readonly queuedAt = new Map<string, number>();
  readonly takenDown = new Map<string, number>();
  private nextId = 1;

  // Screen state.
  slide: Slide | null = null;
  verse: VerseHit | null = null;
  verseAt = 0;
  lastShown: LastShown | null = null;
  lastSwap: LastSwap | null = null;
  blackout: { slide: Slide | null; hold: boolean } | null = null;
  hold = false;
  follow: ReadingFollow | null = null;
  shown: ShownEntry[] = [];

  // Transcript state.
  partial: PartialSegment = EMPTY_PARTIAL();
  wakeTakeDownSeg = -1;
  lines: TranscriptLine[] = [];
  raw: string[] = [];
  timing = '';

  // Every screen operation runs after the one before it has finished. Commands are awaited, so
  // without this a range waiting for its verses would land on screen after a single verse that
  // fired later, and the screen and the record of what is shown would disagree.
  private chain: Promise<void> = Promise.resolve();

  constructor(private readonly d: LiveDeps) {}

  private render() {
    this.d.requestRender();
  }

  private serial(op: () => Promise<void>): Promise<void> {
    const run = this.chain.then(op);
    this.chain = run.catch(() => undefined);
    return run;
  }

  // Operations started by the timer or a key, whose failure nobody awaits.
  private start(op: () => Promise<void>): void {
    this.serial(op).catch((e: unknown) => this.d.failed(e));
  }

  // Resolves once every screen operation started so far has finished.
  settled(): Promise<void> {
    return this.chain;
  }

  private setSlide(slide: Slide) {
    this.slide = slide;
    this.d.slideChanged(slide);
    this.render();
  }

  // --- translation label --------------------------------------------------------------------------

  labelTranslation(hit: VerseHit): VerseHit {
    const t = this.d.translations().find((m) => m.name === hit.translation || m.id === hit.translation);
    if (!t) return hit;
    const abbrev = this.d.labelPref() === 'abbrev' && t.abbrev !== '';
    return { ...hit, translation: abbrev ? t.abbrev : t.name };
  }

  // --- showing ------------------------------------------------------------------------------------

  showHit(hit: VerseHit, trigger = ''): Promise<void> {
    return this.serial(() => this.doShowHit(hit, trigger));
  }

  showFollowSlide(index: number): Promise<void> {
    return this.serial(() => this.doShowFollowSlide(index));
  }

  swapHit(hit: VerseHit, oldLabel: string, trigger = ''): Promise<void> {
    return this.serial(() => this.doSwapHit(hit, oldLabel, trigger));
  }

  private async doShowHit(hit: VerseHit, trigger: string): Promise<void> {
    // The record of what is shown names the new label only once the core has shown it: a failed
    // show must not make a take-down or a swap act on a verse that never reached the screen.
    const shown: LastShown = { before: this.slide, label: hit.label, at: this.d.now() };
    const ref = hit.reference;
    if (this.follow && isSingleVerse(ref)) {
      const idx = this.follow.slides.findIndex((s) => hitCoversVerse(s, ref.book, ref.chapter, ref.verse));
      if (idx >= 0) {
        await this.doShowFollowSlide(idx);
        this.lastShown = shown;
        const f = this.follow;
        this.d.setStatus(`Following the reading: ${f.slides[idx].label} (${idx + 1} of ${f.slides.length})`);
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
        this.follow = { slides: groups, idx: 0 };
        await this.doShowFollowSlide(0);
        this.lastShown = shown;
        return;
      }
      if (groups.length === 1) show = groups[0];
    }
    const slide = await this.d.call('show_verse', { hit: this.labelTranslation(show) });
    this.follow = null;
    this.lastShown = shown;
    this.verse = show;
    this.verseAt = this.d.now();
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

  private setContext(hit: VerseHit) {
    const r = hit.reference;
    if (!r) return;
    this.d.call('set_live_context', { book: r.book, chapter: r.chapter }).catch(() => undefined);
  }

  private async doShowFollowSlide(index: number): Promise<void> {
    const f = this.follow;
    if (!f) return;
    const idx = Math.max(0, Math.min(f.slides.length - 1, index));
    this.d.voice.resetHeard(this.partial.seg, this.d.voice.followTokens(this.partial.text).length);
    const hit = f.slides[idx];
    const slide = await this.d.call('show_verse', { hit: this.labelTranslation(hit) });
    f.idx = idx;
    this.verse = hit;
    this.verseAt = this.d.now();
    this.setContext(hit);
    this.d.notes.keyLine(`${hit.label} — ${firstWords(hit.text, 12)}`);
    this.setSlide(slide);
  }

  private async doSwapHit(hit: VerseHit, oldLabel: string, trigger: string): Promise<void> {
    const prior = this.lastShown;
    await this.doShowHit(hit, trigger);
    // A take-down after the swap goes back to what was on screen before the replaced verse.
    if (prior && prior.label === oldLabel && this.lastShown) this.lastShown.before = prior.before;
    this.lastSwap = { from: oldLabel, to: hit.label, at: this.d.now() };
    let i = -1;
    for (let k = this.shown.length - 1; k >= 0; k--)
      if (this.shown[k].label === oldLabel) {
        i = k;
        break;
      }
    if (i >= 0 && i !== this.shown.length - 1) this.shown.splice(i, 1);
    this.queuedAt.delete(oldLabel);
    this.d.notes.forgetLabel(oldLabel);
    this.d.setStatus(`Swapped ${oldLabel} for ${hit.label}`);
    this.render();
  }

  // --- the fire timer -----------------------------------------------------------------------------

  tick(): void {
    if (this.hold) return;
    const now = this.d.now();
    const due = this.queue.filter((q) => q.status === 'pending' && q.fireAt <= now);
    if (due.length === 0) return;
    for (const q of due) q.status = 'done';
    this.queue = this.queue.filter((q) => q.status !== 'done');
    for (const q of due) this.start(() => this.fire(q));
    this.render();
  }

  // Decided when its turn comes, so it sees what the detections before it put on screen.
  private fire(q: Detection): Promise<void> {
    const onScreen = this.verse?.label;
    if (q.replaces !== undefined && q.replaces === onScreen) return this.doSwapHit(q.hit, q.replaces, q.trigger);
    const s = this.lastSwap;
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
      if (this.verse?.label === label && this.slide?.kind === 'verse') continue;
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

  // A quotation found by meaning waits 600 ms (its countdown shows) and skips the 8-entry trim.
  queueQuote(hit: VerseHit, line: string): void {
    this.queue.push({
      id: this.nextId++,
      label: hit.label,
      hit,
      trigger: firstWords(line, 10),
      kind: 'quote',
      fireAt: this.d.now() + QUOTE_DELAY_MS,
      status: 'pending',
    });
    this.render();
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
    this.d.voice.followFinal(text, seg);
    const fired = this.partial.fired;
    this.partial = EMPTY_PARTIAL();
    if (text.trim() === '') return this.render();
    this.raw.push(text);
    if (this.raw.length > RAW_LIMIT) this.raw.splice(0, this.raw.length - RAW_LIMIT);
    this.timing = `native ${ev.ms} ms · ${firstWords(text, 8)}`;
    if (isJunk(text)) return this.render();
    const rest = this.d.voice.findWakeWord(text);
    if (rest !== null) {
      if (!(rest === '' && seg === this.wakeTakeDownSeg)) this.d.voice.wakeCommand(rest, seg);
      return this.render();
    }
    if (this.d.voice.isClearPhrase(normalise(text))) {
      void this.clearScreen().catch((e: unknown) => this.d.failed(e));
      return this.render();
    }
    if (!this.hold) {
      if (this.d.voice.voiceNavigation(text)) return this.render();
      if (this.d.voice.voiceCorrection(text)) return this.render();
    }
    this.processLine(text, fired);
  }

  processLine(text: string, labels: string[]): void {
    const t = stripAnnotations(text);
    if (t === '' || isJunk(t)) return;
    this.d.notes.titleAndOutline(t);
    const line: TranscriptLine = { text: t, labels: [...labels] };
    this.lines.push(line);
    if (this.lines.length > LINES_LIMIT) this.lines.splice(0, this.lines.length - LINES_LIMIT);
    if (this.d.recordingRuns()) this.d.recording.transcript({ at: this.d.now(), text: t });
    this.d.notes.keyLine(t);
    this.render();
    void this.detectReferences(t, line);
    this.d.quotes.search(t);
  }

  async onPartial(ev: TranscriptEvent): Promise<void> {
    const seg = ev.seg;
    this.d.probe?.('transcript', ev.text ?? '');
    if (seg !== this.partial.seg) this.partial = EMPTY_PARTIAL(seg);
    const rec = this.partial;
    const t = stripAnnotations(ev.text ?? '');
    rec.text = t;
    const rest = this.d.voice.findWakeWord(t);
    if (rest !== null) {
      if (rest === '' && seg !== this.wakeTakeDownSeg) {
        this.wakeTakeDownSeg = seg;
        void this.takeDown().catch((e: unknown) => this.d.failed(e));
      }
      this.render();
      return;
    }
    this.d.voice.followStep(t, seg);
    this.timing = `partial ${ev.ms} ms · ${firstWords(t, 8)}`;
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
      this.slide?.kind === 'verse' &&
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

  // --- Hold and the queue -------------------------------------------------------------------------

  setHold(on: boolean): void {
    this.hold = on;
    if (!on) this.dropPending();
    this.render();
  }

  dropPending(): void {
    this.queue = this.queue.filter((q) => q.status !== 'pending');
    this.render();
  }

  fireNow(q: Detection): Promise<void> {
    q.status = 'done';
    this.queue = this.queue.filter((x) => x !== q);
    if (this.blackout) this.blackout = { slide: null, hold: this.blackout.hold };
    this.render();
    return this.serial(() => this.doShowHit(q.hit, q.trigger));
  }

  // --- clear, take down, blackout and logo ----------------------------------------------------------

  clearScreen(): Promise<void> {
    return this.serial(() => this.doClearScreen());
  }

  takeDown(): Promise<void> {
    return this.serial(() => this.doTakeDown());
  }

  toggleScreen(kind: 'blank' | 'logo'): Promise<void> {
    return this.serial(() => this.doToggleScreen(kind));
  }

  private async doClearScreen(): Promise<void> {
    this.dropPending();
    this.follow = null;
    if (this.slide && this.slide.kind !== 'blank' && this.slide.kind !== 'logo')
      this.blackout = { slide: this.slide, hold: this.hold };
    const slide = await this.d.call('show_slide', blankSlide('logo'));
    this.setSlide(slide);
    this.d.setStatus('Screen cleared. Press L to bring the slide back.');
  }

  private async doTakeDown(): Promise<void> {
    this.dropPending();
    this.follow = null;
    const ls = this.lastShown;
    if (!ls || this.d.now() - ls.at > TAKE_DOWN_WINDOW_MS) return this.doClearScreen();
    const back = ls.before && ls.before.kind !== 'blank' ? slideArgs(ls.before) : blankSlide('logo');
    const slide = await this.d.call('show_slide', back);
    this.lastShown = null;
    this.takenDown.set(ls.label, this.d.now());
    this.setSlide(slide);
    this.d.setStatus(`Took down ${ls.label}. It stays off for a minute unless you show it yourself.`);
  }

  private async doToggleScreen(kind: 'blank' | 'logo'): Promise<void> {
    if (this.slide?.kind === kind) {
      const mem = this.blackout;
      this.blackout = null;
      if (mem) this.setHold(mem.hold);
      if (mem?.slide) this.setSlide(await this.d.call('show_slide', slideArgs(mem.slide)));
      this.d.setStatus(
        this.hold ? 'Back on screen. Hold is still on.' : 'Back on screen. AI can change the screen again.',
      );
      return;
    }
    if (!this.slide || (this.slide.kind !== 'blank' && this.slide.kind !== 'logo'))
      this.blackout = { slide: this.slide, hold: this.hold };
    this.setHold(true);
    this.setSlide(await this.d.call('show_slide', blankSlide(kind)));
    this.d.setStatus(`${kind === 'blank' ? 'Blackout' : 'Logo'} · Hold is on: detected verses wait for you.`);
  }

  // Slides put on screen by other pages (a service item, a video): the blackout toggles forget
  // their remembered slide and the reading follow ends.
  otherSlideShown(slide: Slide): void {
    if (this.blackout) this.blackout = { slide: null, hold: this.blackout.hold };
    this.follow = null;
    this.setSlide(slide);
  }

  // --- verse navigation ---------------------------------------------------------------------------

  jumpTo(chapter: number, verse: number): Promise<void> {
    return this.serial(async () => {
      const r = this.verse?.reference;
      if (!r) return;
      const hit = await this.d.call('verse_at', {
        book: r.book,
        chapter,
        verse,
        translation: this.d.liveTranslation(),
      });
      if (hit) {
        this.follow = null;
        await this.doShowHit(hit, '');
        this.d.setStatus(hit.label);
      } else {
        this.d.setStatus(`There is no ${verse > 1 ? `verse ${verse} in ` : ''}chapter ${chapter} there.`);
      }
    });
  }

  nextVerse(): Promise<void> {
    return this.serial(async () => {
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
      this.follow = null;
      await this.doShowHit(hit, '');
    });
  }

  previousVerse(): Promise<void> {
    return this.serial(async () => {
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
      this.follow = null;
      await this.doShowHit(hit, '');
    });
  }

  // --- keys ---------------------------------------------------------------------------------------

  // True when the key belongs to the map (the page then prevents its default action).
  handleKey(key: string): boolean {
    const run = (op: () => Promise<void>) => op().catch((e: unknown) => this.d.failed(e));
    switch (key) {
      case 'b':
      case 'B':
        void run(() => this.toggleScreen('blank'));
        return true;
      case 'l':
      case 'L':
        void run(() => this.toggleScreen('logo'));
        return true;
      case 'Escape':
        if (this.slide?.kind !== 'logo') void run(() => this.toggleScreen('logo'));
        return true;
      case 'u':
      case 'U':
        void run(() => this.takeDown());
        return true;
      case 'p':
      case 'P':
        this.d.call('projector_show', {}).catch((e: unknown) => this.d.errorNotice(String(e)));
        return true;
      case 'h':
      case 'H':
        this.setHold(!this.hold);
        this.d.setStatus(
          this.hold ? 'Hold is on: detected verses wait for you.' : 'Hold off: verses show as they are heard.',
        );
        return true;
      case 'ArrowRight':
      case 'PageDown': {
        const nav = this.d.serviceNavigation();
        if (nav) nav.next();
        else void run(() => this.nextVerse());
        return true;
      }
      case 'ArrowLeft':
      case 'PageUp': {
        const nav = this.d.serviceNavigation();
        if (nav) nav.previous();
        else void run(() => this.previousVerse());
        return true;
      }
      case 'Enter': {
        const q = this.queue.find((x) => x.status === 'pending');
        if (!q) return false;
        void run(() => this.fireNow(q));
        return true;
      }
      default:
        return false;
    }
  }
}

export function isStreamingModel(model: string): boolean {
  return model === 'deepgram' || model.startsWith('nemotron');
}
