import { describe, expect, it, vi } from 'vitest';
import {
  EmbedClient,
  MISSING_INDEX_TEXT,
  QuoteMatcher,
  VERSE_DIM,
  bestRow,
  checkIndex,
  nearVerseOnScreen,
  overlap,
  type FetchedLike,
  type WorkerLike,
} from './quotes';
import type { VerseHit } from '../bridge';

// --- a crafted tiny index ------------------------------------------------------------------------

const MODEL = 'test/hash-384';

// Rows as [index of a component, its value]: each row is that component plus the rest of unit
// length in component 383, so a query along component 0 scores exactly the first value.
function rows(...firsts: [number, number][]): Float32Array {
  const v = new Float32Array(firsts.length * VERSE_DIM);
  firsts.forEach(([k, x], r) => {
    v[r * VERSE_DIM + k] = x;
    v[r * VERSE_DIM + 383] = Math.sqrt(1 - x * x);
  });
  return v;
}

const unit = (k: number) => {
  const q = new Float32Array(VERSE_DIM);
  q[k] = 1;
  return q;
};

function meta(count: number, patch: Record<string, unknown> = {}) {
  const refs = Array.from({ length: count }, (_, i) => [42, 3, i + 1]);
  return { dim: 384, count, model: MODEL, refs, labels: refs.map((r) => `John 3:${r[2]}`), ...patch };
}

const bytes = (count: number, extra = 0) => new ArrayBuffer(count * VERSE_DIM * 4 + extra);

describe('the index scan', () => {
  it.each([
    // [rows, best row or null, what it shows]
    [
      [
        [0, 0.5],
        [0, 0.9],
        [0, 0.9],
      ],
      1,
      'of equal best scores the earliest row wins',
    ],
    [
      [
        [0, -0.5],
        [0, -0.1],
      ],
      null,
      'all scores negative: no best row',
    ],
    [
      [
        [1, 1],
        [0, 0.3],
      ],
      1,
      'a zero score never wins',
    ],
  ] as [[number, number][], number | null, string][])('%j: %s (%s)', (rs, best) => {
    expect(bestRow(rows(...rs), unit(0))?.row ?? null).toBe(best);
  });

  it('scores in float32 rows: 0.62 reaches the threshold, 0.6199 does not', () => {
    // Math.fround(0.62) is 0.62000000476..., Math.fround(0.6199) 0.61989998...: the stored rows
    // keep each on its side of the threshold.
    expect(bestRow(rows([0, 0.62]), unit(0))!.score).toBeGreaterThanOrEqual(0.62);
    expect(bestRow(rows([0, 0.6199]), unit(0))!.score).toBeLessThan(0.62);
  });
});

describe('the index checks', () => {
  it('accepts an index whose parts agree', () => {
    const ix = checkIndex(meta(3), bytes(3), MODEL);
    expect(typeof ix).toBe('object');
    expect((ix as { count: number }).count).toBe(3);
  });

  it.each([
    ['dim of another model', meta(3, { dim: 768 }), bytes(3), /dim/],
    ['a truncated binary', meta(3), bytes(3, -4), /bytes/],
    ['a padded binary', meta(3), bytes(3, 4), /bytes/],
    [
      'refs of another length',
      meta(3, {
        refs: [
          [42, 3, 1],
          [42, 3, 2],
        ],
      }),
      bytes(3),
      /refs/,
    ],
    ['labels of another length', meta(3, { labels: ['John 3:1'] }), bytes(3), /labels/],
    ['another embedder', meta(3, { model: 'other/model' }), bytes(3), /made by/],
    ['no embedder named', meta(3, { model: undefined }), bytes(3), /made by/],
    [
      'a book beyond Revelation',
      meta(3, {
        refs: [
          [42, 3, 1],
          [42, 3, 2],
          [66, 1, 1],
        ],
      }),
      bytes(3),
      /range/,
    ],
    [
      'verse 0',
      meta(3, {
        refs: [
          [0, 1, 0],
          [42, 3, 2],
          [42, 3, 3],
        ],
      }),
      bytes(3),
      /range/,
    ],
    [
      'out of canonical order',
      meta(3, {
        refs: [
          [42, 3, 2],
          [42, 3, 1],
          [42, 3, 3],
        ],
      }),
      bytes(3),
      /order/,
    ],
    [
      'a repeated verse',
      meta(3, {
        refs: [
          [42, 3, 1],
          [42, 3, 1],
          [42, 3, 3],
        ],
      }),
      bytes(3),
      /order/,
    ],
    ['a count that is no whole number', meta(3, { count: 2.5 }), bytes(3), /count/],
    ['an array, not an object', [], bytes(0), /object/],
  ])('refuses %s', (_what, m, b, why) => {
    expect(checkIndex(m, b, MODEL)).toMatch(why);
  });
});

describe('nearness to the verse on screen', () => {
  const onScreen = (text: string): VerseHit => ({ label: 'X 1:1', text, reference: null, translation: 'kjv' });
  const ten = 'alpha bravo charlie delta echo foxtrot golf hotel india juliet';
  it.each([
    ['3 of 10 distinct words', 'alpha bravo charlie zulu', true],
    ['2 of 10 distinct words', 'alpha bravo zulu yankee', false],
  ])('a line sharing %s is near: %s', (_what, verseText, near) => {
    expect(overlap(ten, verseText)).toBeCloseTo(near ? 0.3 : 0.2);
    expect(nearVerseOnScreen(ten, { slideKind: 'verse', follow: null, verse: onScreen(verseText) })).toBe(near);
  });

  it('a followed reading on a verse slide is near whatever is said; the logo is never', () => {
    expect(nearVerseOnScreen('anything at all', { slideKind: 'verse', follow: {}, verse: null })).toBe(true);
    expect(nearVerseOnScreen(ten, { slideKind: 'logo', follow: {}, verse: onScreen(ten) })).toBe(false);
  });
});

// --- the embedding client ------------------------------------------------------------------------

function fakeWorker() {
  const posted: { cmd: string; id: number; text: string }[] = [];
  const w: WorkerLike & { answer: (m: unknown) => void; posted: typeof posted } = {
    onmessage: null,
    postMessage: (m) => posted.push(m as (typeof posted)[number]),
    answer: (m) => w.onmessage?.({ data: m }),
    posted,
  };
  return w;
}

function fakeTimers() {
  let now = 0;
  const due: { at: number; fn: () => void; id: number }[] = [];
  let next = 1;
  return {
    setTimeout: (fn: () => void, ms: number) => {
      due.push({ at: now + ms, fn, id: next });
      return next++;
    },
    clearTimeout: (h: unknown) => {
      const i = due.findIndex((d) => d.id === h);
      if (i >= 0) due.splice(i, 1);
    },
    advance(ms: number) {
      now += ms;
      for (const d of due.filter((x) => x.at <= now)) {
        due.splice(due.indexOf(d), 1);
        d.fn();
      }
    },
  };
}

describe('the embedding client', () => {
  it('creates the worker once and matches answers by id', async () => {
    const w = fakeWorker();
    const create = vi.fn(() => w);
    const c = new EmbedClient(create, fakeTimers());
    const a = c.embedText('first');
    const b = c.embedText('second');
    expect(create).toHaveBeenCalledTimes(1);
    expect(w.posted).toEqual([
      { cmd: 'embed', id: 1, text: 'first' },
      { cmd: 'embed', id: 2, text: 'second' },
    ]);
    w.answer({ id: 2, error: 'no model' });
    w.answer({ id: 1, vec: [0.5, 0.25] });
    await expect(a).resolves.toEqual(Float32Array.from([0.5, 0.25]));
    await expect(b).rejects.toBe('no model');
  });

  it('fails after 30 s with "embedding timed out" and ignores the late answer', async () => {
    const w = fakeWorker();
    const t = fakeTimers();
    const c = new EmbedClient(() => w, t);
    const a = c.embedText('slow');
    const settled = vi.fn();
    a.then(settled, settled);
    t.advance(29_999);
    await Promise.resolve();
    expect(settled).not.toHaveBeenCalled();
    t.advance(1);
    await expect(a).rejects.toBe('embedding timed out');
    // The answer comes after all: nothing happens to the next request.
    const b = c.embedText('next');
    w.answer({ id: 1, vec: [1] });
    w.answer({ id: 2, vec: [2] });
    await expect(b).resolves.toEqual(Float32Array.from([2]));
  });
});

// --- loading -------------------------------------------------------------------------------------

const ok = (body: unknown, buf?: ArrayBuffer): FetchedLike => ({
  ok: true,
  status: 200,
  json: async () => body,
  arrayBuffer: async () => buf ?? new ArrayBuffer(0),
});
const missing: FetchedLike = {
  ok: false,
  status: 404,
  json: async () => ({}),
  arrayBuffer: async () => new ArrayBuffer(0),
};
const html: FetchedLike = {
  ok: true,
  status: 200,
  json: async () => {
    throw new SyntaxError('Unexpected token < in JSON');
  },
  arrayBuffer: async () => new ArrayBuffer(0),
};

function matcher(files: () => Record<string, FetchedLike>) {
  const status: string[] = [];
  const logged: string[] = [];
  const fetch = vi.fn(async (p: string) => files()[p] ?? missing);
  const m = new QuoteMatcher({
    fetch,
    model: () => MODEL,
    embed: async () => unit(0),
    call: (async () => null) as never,
    liveTranslation: () => 'kjv',
    onScreen: () => ({ slideKind: null, follow: null, verse: null }),
    queue: () => true,
    setStatus: (s) => status.push(s),
    log: (l) => logged.push(l),
  });
  return { m, status, logged, fetch };
}

describe('loading the index', () => {
  it('starts "not loaded", reads both files once and says how many verses', async () => {
    const v = rows([0, 1], [1, 1]);
    const r = matcher(() => ({
      'verse-index.json': ok(meta(2)),
      'verse-index.bin': ok(null, v.buffer as ArrayBuffer),
    }));
    expect(r.status).toEqual(['not loaded']);
    await Promise.all([r.m.loadVerseIndex(), r.m.loadVerseIndex()]);
    await r.m.loadVerseIndex();
    expect(r.status.at(-1)).toBe('ready · 2 verses');
    expect(r.fetch).toHaveBeenCalledTimes(2);
    // The float array is the fetched buffer itself, not a copy.
    expect(r.m.index!.vectors.buffer).toBe(v.buffer);
  });

  it.each([
    ['a missing binary', { 'verse-index.json': ok(meta(2)) }],
    ['an HTML page for the description', { 'verse-index.json': html, 'verse-index.bin': ok(null, bytes(2)) }],
    ['a binary of another size', { 'verse-index.json': ok(meta(2)), 'verse-index.bin': ok(null, bytes(3)) }],
  ])('%s: the missing-index text, a log line, and a new try next time', async (_what, files) => {
    let now: Record<string, FetchedLike> = files;
    const r = matcher(() => now);
    await r.m.loadVerseIndex();
    expect(r.status.at(-1)).toBe(MISSING_INDEX_TEXT);
    expect(MISSING_INDEX_TEXT).toBe('index missing — run tools/verse-index/build.mjs');
    expect(r.logged).toHaveLength(1);
    expect(r.m.loading).toBe(false);
    now = { 'verse-index.json': ok(meta(2)), 'verse-index.bin': ok(null, bytes(2)) };
    await r.m.loadVerseIndex();
    expect(r.status.at(-1)).toBe('ready · 2 verses');
  });
});
