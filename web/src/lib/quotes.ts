// Quotations found by meaning: the verse index (one embedding per verse, prepared ahead of time),
// the embedding client that talks to the worker beside the page, and the search that turns a
// final line into a "quote" detection. Plain TypeScript over injected fetch, worker, timers and
// command caller.
import type { Caller, VerseHit } from '../bridge';
import { followTokens } from './follow';
import { stripAnnotations } from './text';

export const VERSE_DIM = 384;
const MIN_SCORE = 0.62;
const MIN_WORDS = 6;
const NEAR_OVERLAP = 0.3;
const EMBED_TIMEOUT_MS = 30_000;
const INDEX_TOOL = 'tools/verse-index/build.mjs';
export const MISSING_INDEX_TEXT = `index missing — run ${INDEX_TOOL}`;
export const NOT_LOADED_TEXT = 'not loaded';
const readyText = (count: number) => `ready · ${count} verses`;

export { DEFAULT_EMBED_MODEL, DEFAULT_MODEL_HOST } from './embedModel';

export interface VerseIndex {
  vectors: Float32Array;
  refs: [number, number, number][];
  count: number;
}

// --- the index and its checks ---------------------------------------------------------------------

const isPositiveInt = (x: unknown): x is number => Number.isInteger(x) && (x as number) >= 1;

// The index when its two parts agree with each other and with the embedder in use; otherwise the
// reason it is refused. A truncated binary, an HTML page in its place, refs of another length or
// rows of another model would otherwise map matches to the wrong verses.
export function checkIndex(meta: unknown, bytes: ArrayBuffer, model: string): VerseIndex | string {
  if (typeof meta !== 'object' || meta === null || Array.isArray(meta)) return 'verse-index.json is not an object';
  const m = meta as Record<string, unknown>;
  if (m.dim !== VERSE_DIM) return `dim is ${String(m.dim)}, not ${VERSE_DIM}`;
  if (!isPositiveInt(m.count)) return 'count is not a positive whole number';
  const count = m.count;
  if (m.model !== model) return `made by ${JSON.stringify(m.model)}, not by ${JSON.stringify(model)}`;
  if (!Array.isArray(m.refs) || m.refs.length !== count) return `refs do not hold ${count} entries`;
  if (!Array.isArray(m.labels) || m.labels.length !== count) return `labels do not hold ${count} entries`;
  if (!m.labels.every((l) => typeof l === 'string' && l !== '')) return 'a label is not a text';
  let prev: [number, number, number] = [-1, 0, 0];
  for (let i = 0; i < count; i++) {
    const r = m.refs[i] as unknown;
    if (!Array.isArray(r) || r.length !== 3) return `refs[${i}] is not [book, chapter, verse]`;
    const [b, c, v] = r as unknown[];
    if (!Number.isInteger(b) || (b as number) < 0 || (b as number) > 65 || !isPositiveInt(c) || !isPositiveInt(v))
      return `refs[${i}] is out of range`;
    const cur: [number, number, number] = [b as number, c, v];
    const after = cur[0] - prev[0] || cur[1] - prev[1] || cur[2] - prev[2];
    if (after <= 0) return `refs[${i}] is out of canonical order`;
    prev = cur;
  }
  const want = count * VERSE_DIM * 4;
  if (bytes.byteLength !== want) return `verse-index.bin holds ${bytes.byteLength} bytes, not ${want}`;
  // Little-endian on every machine the program runs on; the rows are used in place, never copied.
  return { vectors: new Float32Array(bytes), refs: m.refs as [number, number, number][], count };
}

// The first row scoring strictly above every earlier one (and above 0); equal best scores keep the
// earliest verse in canonical order.
export function bestRow(vectors: Float32Array, q: Float32Array): { row: number; score: number } | null {
  const rows = (vectors.length / VERSE_DIM) | 0;
  let best = -1;
  let bestScore = 0;
  for (let r = 0, o = 0; r < rows; r++, o += VERSE_DIM) {
    let s0 = 0;
    let s1 = 0;
    let s2 = 0;
    let s3 = 0;
    for (let k = 0; k < VERSE_DIM; k += 4) {
      s0 += q[k] * vectors[o + k];
      s1 += q[k + 1] * vectors[o + k + 1];
      s2 += q[k + 2] * vectors[o + k + 2];
      s3 += q[k + 3] * vectors[o + k + 3];
    }
    const s = s0 + s1 + s2 + s3;
    if (s > bestScore) {
      bestScore = s;
      best = r;
    }
  }
  return best < 0 ? null : { row: best, score: bestScore };
}

// --- nearness to the verse on screen ---------------------------------------------------------------

export function overlap(text: string, verseText: string): number {
  const mine = [...new Set(followTokens(text))];
  if (mine.length === 0) return 0;
  const theirs = new Set(followTokens(verseText));
  return mine.filter((t) => theirs.has(t)).length / mine.length;
}

interface OnScreen {
  slideKind: string | null;
  follow: unknown;
  verse: VerseHit | null;
}

// A line read from the passage on screen is the reading, not a quotation of some other verse.
export function nearVerseOnScreen(text: string, s: OnScreen): boolean {
  if (s.slideKind !== 'verse') return false;
  if (s.follow) return true;
  return s.verse !== null && overlap(text, s.verse.text) >= NEAR_OVERLAP;
}

// --- the embedding client -------------------------------------------------------------------------

export interface WorkerLike {
  postMessage(message: unknown): void;
  onmessage: ((ev: { data: unknown }) => void) | null;
}

interface Timers {
  setTimeout(fn: () => void, ms: number): unknown;
  clearTimeout(handle: unknown): void;
}

interface Waiting {
  resolve: (v: Float32Array) => void;
  reject: (e: string) => void;
  timer: unknown;
}

export class EmbedClient {
  private worker: WorkerLike | null = null;
  private readonly waiting = new Map<number, Waiting>();
  private nextId = 1;

  constructor(
    private readonly createWorker: () => WorkerLike,
    private readonly timers: Timers,
  ) {}

  embedText(text: string): Promise<Float32Array> {
    const id = this.nextId++;
    if (!this.worker) {
      this.worker = this.createWorker();
      this.worker.onmessage = (ev) => this.answer(ev.data);
    }
    const w = this.worker;
    return new Promise((resolve, reject) => {
      const timer = this.timers.setTimeout(() => {
        if (!this.waiting.delete(id)) return;
        reject('embedding timed out');
      }, EMBED_TIMEOUT_MS);
      this.waiting.set(id, { resolve, reject, timer });
      w.postMessage({ cmd: 'embed', id, text });
    });
  }

  // An answer for an id no longer waiting (it timed out) is dropped.
  private answer(data: unknown): void {
    if (typeof data !== 'object' || data === null) return;
    const m = data as { id?: unknown; vec?: unknown; error?: unknown };
    if (typeof m.id !== 'number') return;
    const w = this.waiting.get(m.id);
    if (!w) return;
    this.waiting.delete(m.id);
    this.timers.clearTimeout(w.timer);
    if (m.error !== undefined) return w.reject(String(m.error));
    if (!Array.isArray(m.vec) && !(m.vec instanceof Float32Array)) return w.reject('the embedding has no vector');
    w.resolve(Float32Array.from(m.vec as ArrayLike<number>));
  }
}

// --- loading and searching --------------------------------------------------------------------------

export interface FetchedLike {
  ok: boolean;
  status: number;
  json(): Promise<unknown>;
  arrayBuffer(): Promise<ArrayBuffer>;
}

interface QuoteDeps {
  fetch: (path: string) => Promise<FetchedLike>;
  // The embedder the index must have been made with (the worker's repository id).
  model: () => string;
  embed: (text: string) => Promise<Float32Array>;
  call: Caller<'verse_at'>;
  liveTranslation: () => string;
  onScreen: () => OnScreen;
  // Queues the hit as a "quote" detection unless the queue's rules skip it; true when queued.
  queue: (hit: VerseHit, line: string) => boolean;
  setStatus: (text: string) => void;
  log: (message: string) => void;
}

export class QuoteMatcher {
  index: VerseIndex | null = null;
  loading = false;
  searching = false;
  private load: Promise<void> | null = null;

  constructor(private readonly d: QuoteDeps) {
    d.setStatus(NOT_LOADED_TEXT);
  }

  // Never rejects; a failed load is tried again on the next call.
  loadVerseIndex(): Promise<void> {
    if (this.loading) return this.load ?? Promise.resolve();
    this.loading = true;
    this.load = this.readIndex().then(
      (index) => {
        this.index = index;
        this.d.setStatus(readyText(index.count));
      },
      (why: unknown) => {
        this.loading = false;
        this.index = null;
        this.d.log(`verse index not loaded: ${why instanceof Error ? why.message : String(why)}`);
        this.d.setStatus(MISSING_INDEX_TEXT);
      },
    );
    return this.load;
  }

  private async readIndex(): Promise<VerseIndex> {
    const j = await this.d.fetch('verse-index.json');
    if (!j.ok) throw new Error(`verse-index.json: status ${j.status}`);
    const meta = await j.json();
    const b = await this.d.fetch('verse-index.bin');
    if (!b.ok) throw new Error(`verse-index.bin: status ${b.status}`);
    const checked = checkIndex(meta, await b.arrayBuffer(), this.d.model());
    if (typeof checked === 'string') throw new Error(checked);
    return checked;
  }

  // The quotation path of one final line: the index is loaded when needed, then the line searched.
  search(text: string): void {
    void this.loadVerseIndex().then(() => this.quoteSearch(text));
  }

  async quoteSearch(text: string): Promise<void> {
    const index = this.index;
    if (!index || this.searching) return;
    if (nearVerseOnScreen(text, this.d.onScreen())) return;
    if (text.trim().split(/\s+/).filter(Boolean).length < MIN_WORDS) return;
    this.searching = true;
    try {
      const q = await this.d.embed(stripAnnotations(text));
      if (q.length !== VERSE_DIM) return;
      const best = bestRow(index.vectors, q);
      if (!best || best.score < MIN_SCORE) return;
      const [book, chapter, verse] = index.refs[best.row];
      const hit = await this.d.call('verse_at', { book, chapter, verse, translation: this.d.liveTranslation() });
      if (hit) this.d.queue(hit, text);
    } catch (e) {
      // A failed embedding, a time-out or a failed lookup ends this line's search without a word
      // to the operator; the log keeps why (a model that cannot be fetched says so every line).
      this.d.log(`quotation search failed: ${e instanceof Error ? e.message : String(e)}`);
    } finally {
      // Cleared on every path: a single failure must not end quote matching for the service.
      this.searching = false;
    }
  }
}
