import { describe, expect, it, vi } from 'vitest';
import { QuoteMatcher, VERSE_DIM } from '../../lib/quotes';
import { JOHN, TEXTS, liveRig, verse } from './liveRig.test-helper';

// An index of John 3:1-4 whose row 2 (John 3:3) a query along component 0 matches with `score`.
function indexOf(score: number) {
  const v = new Float32Array(4 * VERSE_DIM);
  v[2 * VERSE_DIM] = score;
  v[2 * VERSE_DIM + 1] = Math.sqrt(1 - score * score);
  for (const r of [0, 1, 3]) v[r * VERSE_DIM + 5] = 1;
  return { vectors: v, refs: [1, 2, 3, 4].map((n) => [JOHN, 3, n] as [number, number, number]), count: 4 };
}

const QUERY = (() => {
  const q = new Float32Array(VERSE_DIM);
  q[0] = 1;
  return q;
})();

const SIX = 'truly I say to you all';

function rig(score = 0.9) {
  const r = liveRig();
  const embedded: string[] = [];
  let answer: () => Promise<Float32Array> = async () => QUERY;
  const quotes = new QuoteMatcher({
    fetch: async () => {
      throw new Error('not used');
    },
    model: () => 'm',
    embed: (text) => {
      embedded.push(text);
      return answer();
    },
    call: r.engine['d'].call as never,
    liveTranslation: () => r.translation(),
    onScreen: () => ({ slideKind: r.screen.slide?.kind ?? null, follow: r.engine.follow, verse: r.engine.verse }),
    queue: (hit, line) => r.engine.queueQuote(hit, line),
    setStatus: () => undefined,
    log: () => undefined,
  });
  quotes.index = indexOf(score);
  quotes.loading = true;
  r.engine.connect({ quotes });
  return {
    ...r,
    quotes,
    embedded,
    answerWith: (f: () => Promise<Float32Array>) => {
      answer = f;
    },
    pending: () => r.engine.queue.filter((q) => q.status === 'pending').map((q) => `${q.kind} ${q.label}`),
    search: async (text: string) => {
      await quotes.quoteSearch(text);
      await r.flush();
    },
  };
}

describe('the quotation search', () => {
  it('embeds a line of six words, never one of five, without its annotations', async () => {
    const r = rig();
    await r.search('truly I say to you');
    expect(r.embedded).toEqual([]);
    await r.search('truly [music] I say to you (laughs) all');
    expect(r.embedded).toEqual(['truly I say to you all']);
    expect(r.pending()).toEqual(['quote John 3:3']);
    const q = r.engine.queue[0];
    expect(q.fireAt - r.now()).toBe(600);
  });

  it.each([
    [0.62, true],
    [0.6199, false],
  ])('a best score of %s is queued: %s', async (score, queued) => {
    const r = rig(score);
    await r.search(SIX);
    expect(r.pending()).toEqual(queued ? ['quote John 3:3'] : []);
  });

  it('a followed reading on screen is never searched; with the logo on screen it is', async () => {
    const r = rig();
    await r.show(verse(JOHN, 3, 16, 21));
    expect(r.engine.follow).not.toBeNull();
    await r.search(SIX);
    expect(r.embedded).toEqual([]);
    await r.screen.toggleScreen('logo');
    await r.search(SIX);
    expect(r.embedded).toEqual([SIX]);
  });

  it.each([
    // [minutes later, queued again]
    [2, false],
    [3, true],
  ])('the same verse quoted %s minutes later is queued again: %s', async (minutes, again) => {
    const r = rig();
    await r.search(SIX);
    r.engine.tick();
    await r.flush();
    await r.screen.clearScreen();
    r.advance(minutes * 60_000);
    await r.search(SIX);
    expect(r.pending()).toEqual(again ? ['quote John 3:3'] : []);
  });

  it.each([
    // [seconds since the operator took it down, queued]
    [59, false],
    [61, true],
  ])('a quotation of a verse taken down %s s ago is queued: %s', async (seconds, queued) => {
    const r = rig();
    await r.show(verse(JOHN, 3, 3));
    await r.screen.takeDown();
    r.advance(seconds * 1000);
    await r.search(SIX);
    expect(r.pending()).toEqual(queued ? ['quote John 3:3'] : []);
  });

  it('a quotation of the verse on screen is skipped, so U still takes it down', async () => {
    const r = rig();
    await r.show(verse(JOHN, 3, 2));
    await r.show(verse(JOHN, 3, 3));
    await r.search(SIX);
    expect(r.pending()).toEqual([]);
    await r.screen.takeDown();
    expect(r.onScreen()).toBe('John 3:2');
  });

  it('a pending detection of the same verse blocks the quotation', async () => {
    const r = rig();
    r.screen.setHold(true);
    r.engine.queueHits([verse(JOHN, 3, 3)], { text: 'John 3:3', labels: [] });
    await r.search(SIX);
    expect(r.pending()).toEqual(['ref John 3:3']);
  });

  it('the nearness test is made again once the model has answered', async () => {
    const r = rig();
    let release: () => void = () => undefined;
    r.answerWith(() => new Promise((res) => (release = () => res(QUERY))));
    const line = 'For God so loved the world that he gave his only begotten Son';
    const search = r.quotes.quoteSearch(line);
    await r.flush();
    // Meanwhile the verse it reads goes on screen.
    await r.show(verse(JOHN, 3, 16));
    expect(TEXTS['John 3:16']).toContain('begotten Son');
    release();
    await search;
    await r.flush();
    expect(r.pending()).toEqual([]);
  });

  it.each([
    ['the embedding fails', 'embed'],
    ['the lookup fails', 'verse_at'],
  ])('when %s the next line is still searched', async (_what, failing) => {
    const r = rig();
    if (failing === 'embed') r.answerWith(() => Promise.reject('embedding timed out'));
    const call = r.quotes['d'].call as unknown as ReturnType<typeof vi.fn>;
    if (failing === 'verse_at') (r.quotes as unknown as { d: { call: unknown } }).d.call = () => Promise.reject('down');
    await r.search(SIX);
    expect(r.quotes.searching).toBe(false);
    expect(r.pending()).toEqual([]);
    r.answerWith(async () => QUERY);
    (r.quotes as unknown as { d: { call: unknown } }).d.call = call;
    await r.search(SIX);
    expect(r.pending()).toEqual(['quote John 3:3']);
  });

  it('a line that arrives during a search is not searched', async () => {
    const r = rig();
    let release: () => void = () => undefined;
    r.answerWith(() => new Promise((res) => (release = () => res(QUERY))));
    const first = r.quotes.quoteSearch(SIX);
    await r.search('another line of six whole words');
    expect(r.embedded).toEqual([SIX]);
    release();
    await first;
  });

  it('a queued quotation fires after 600 ms, and after U stays off', async () => {
    const r = rig();
    await r.search(SIX);
    r.advance(400);
    r.engine.tick();
    await r.flush();
    expect(r.onScreen()).toBeNull();
    r.advance(200);
    r.engine.tick();
    await r.flush();
    expect(r.onScreen()).toBe('John 3:3');
    await r.screen.takeDown();
    r.advance(5_000);
    await r.search(SIX);
    r.advance(600);
    r.engine.tick();
    await r.flush();
    expect(r.screen.slide?.kind).toBe('logo');
  });
});
