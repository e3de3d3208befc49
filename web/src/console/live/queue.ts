// The detection queue: verses heard wait here for the fire timer (every 200 ms, nothing under
// Hold) or for the operator, and the queued-at and taken-down maps keep the same verse from being
// queued again too soon.
import type { VerseHit } from '../../bridge';
import { firstWords } from '../../lib/text';
import type { Screen } from '../screen';
import type { LiveVerses } from './verses';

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

interface QueueDeps {
  screen: Screen;
  verses: LiveVerses;
  now: () => number;
  requestRender: () => void;
  probe?: (stage: 'queued', label: string, detail: string) => void;
}

const QUEUE_LIMIT = 8;
export const QUOTE_DELAY_MS = 600;
const REQUEUE_MS = 30_000;
const QUOTE_REQUEUE_MS = 180_000;
const TAKEN_DOWN_MS = 60_000;
const SWAP_BACK_MS = 10_000;
export const FIRE_TICK_MS = 200;

export class DetectionQueue {
  private _queue: Detection[] = [];
  readonly queuedAt = new Map<string, number>();
  readonly takenDown = new Map<string, number>();
  private nextId = 1;
  private readonly sc: Screen;
  private readonly verses: LiveVerses;

  constructor(private readonly d: QueueDeps) {
    this.sc = d.screen;
    this.verses = d.verses;
  }

  get queue(): Detection[] {
    return this._queue;
  }

  private render() {
    this.d.requestRender();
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
    const onScreen = this.verses.verse?.label;
    if (q.replaces !== undefined && q.replaces === onScreen) return this.verses.doSwapHit(q.hit, q.replaces, q.trigger);
    const s = this.sc.lastSwap;
    if (s && s.from === q.label && onScreen === s.to && this.d.now() - s.at < SWAP_BACK_MS)
      return this.verses.doSwapHit(q.hit, s.to, q.trigger);
    return this.verses.doShowHit(q.hit, q.trigger);
  }

  // --- the queue ----------------------------------------------------------------------------------

  private pendingWith(label: string): boolean {
    return this.queue.some((q) => q.status === 'pending' && q.label === label);
  }

  private onScreen(label: string): boolean {
    return this.verses.verse?.label === label && this.sc.slide?.kind === 'verse';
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
      if (this.onScreen(label)) continue;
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
    if (this.onScreen(label)) return false;
    if (this.pendingWith(label)) return false;
    if (this.verses.nearVerseOnScreen(line)) return false;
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
    return this.sc.serial(() => this.verses.doShowHit(q.hit, q.trigger));
  }
}
