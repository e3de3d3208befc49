import { describe, expect, it } from 'vitest';
import { heldFromKept, heldToKeep } from './held';
import { JOHN, hit, john, rig } from './engineRig.test-helper';

describe('the queue', () => {
  it('drops the oldest reference beyond eight, but a quotation may make nine', () => {
    const r = rig();
    r.screen.setHold(true);
    r.engine.queueHits([1, 2, 3, 4, 5, 6, 7, 8].map(john), r.line());
    expect(r.labels()).toHaveLength(8);
    r.engine.queueHits([john(9)], r.line());
    expect(r.labels()).toEqual([2, 3, 4, 5, 6, 7, 8, 9].map((v) => `John 3:${v}`));
    r.engine.queueQuote(hit(JOHN, 4, 1), 'one two three four five six seven eight nine ten eleven');
    expect(r.engine.queue).toHaveLength(9);
    const quote = r.engine.queue[8];
    expect(quote.kind).toBe('quote');
    expect(quote.fireAt - r.now()).toBe(600);
    expect(quote.trigger).toBe('one two three four five six seven eight nine ten…');
  });

  it.each([
    // [what is on screen at 31 s, queued again at 31 s]
    ['the logo', true],
    ['the verse itself', false],
  ])('John 3:16 at 0 s, 20 s and 31 s with %s on screen', async (onScreen, again) => {
    const r = rig();
    expect(r.engine.queueHits([john(16)], r.line())).toEqual(['John 3:16']);
    r.engine.tick();
    await r.flush();
    expect(r.screen.slide?.title).toBe('John 3:16');
    if (onScreen === 'the logo') {
      await r.screen.clearScreen();
    }
    r.advance(20_000);
    expect(r.engine.queueHits([john(16)], r.line())).toEqual([]);
    r.advance(11_000);
    expect(r.engine.queueHits([john(16)], r.line())).toEqual(again ? ['John 3:16'] : []);
  });

  it('skips a label that is pending, and one taken down for a minute', async () => {
    const r = rig();
    r.screen.setHold(true);
    r.engine.queueHits([john(16)], r.line());
    r.advance(31_000);
    expect(r.engine.queueHits([john(16)], r.line())).toEqual([]);
    r.screen.setHold(false);
    await r.engine.showHit(john(16));
    await r.screen.takeDown();
    r.advance(59_000);
    expect(r.engine.queueHits([john(16)], r.line())).toEqual([]);
    r.advance(1_000);
    expect(r.engine.queueHits([john(16)], r.line())).toEqual(['John 3:16']);
  });

  it('nothing fires under Hold; Enter fires the oldest; Hold off discards the rest', async () => {
    const r = rig();
    r.screen.setHold(true);
    r.engine.queueHits([john(1), john(2), john(3)], r.line());
    r.advance(5_000);
    r.engine.tick();
    await r.flush();
    expect(r.shownOnOutput).toEqual([]);
    expect(r.screen.handleKey('Enter')).toBe(true);
    await r.flush();
    expect(r.screen.slide?.title).toBe('John 3:1');
    expect(r.labels()).toEqual(['John 3:2', 'John 3:3']);
    r.screen.setHold(false);
    expect(r.engine.queue).toEqual([]);
    expect(r.screen.handleKey('Enter')).toBe(false);
  });
});

describe('a console page built again', () => {
  it('takes back the verses that waited under Hold: ahead of those heard since, each queued when it first was', async () => {
    const before = rig();
    before.screen.setHold(true);
    before.engine.queueHits([john(1)], before.line('turn to john three one'));
    before.advance(10_000);
    before.engine.queueQuote(hit(JOHN, 4, 1), 'words heard as a quotation of a verse');
    const kept = heldFromKept(heldToKeep(before.screen.hold, before.engine.queue));

    const after = rig();
    after.advance(10_000); // the same moment on the new page's clock
    after.screen.setHold(true);
    after.engine.queueHits([john(5)], after.line()); // heard before the core's answer came
    after.engine.restoreWaiting(kept.waiting);
    expect(after.labels()).toEqual(['John 3:1', 'John 4:1', 'John 3:5']);
    expect(new Set(after.engine.queue.map((q) => q.id)).size).toBe(3);
    expect(after.engine.queue.map((q) => [q.kind, q.trigger])).toEqual([
      ['ref', 'turn to john three one'],
      ['quote', 'words heard as a quotation of a verse'],
      ['ref', 'line'],
    ]);
    // Taking them back twice (a page started twice over) lists each once.
    after.engine.restoreWaiting(kept.waiting);
    expect(after.labels()).toHaveLength(3);
    after.advance(5_000);
    after.engine.tick();
    await after.flush();
    expect(after.shownOnOutput).toEqual([]);

    // Shown by hand, John 3:1 still counts as queued 15 s ago, not just now.
    after.screen.handleKey('Enter');
    after.screen.handleKey('Enter');
    await after.flush();
    expect(after.shownOnOutput.map((s) => s.title)).toEqual(['John 3:1', 'John 4:1']);
    after.advance(14_000);
    expect(after.engine.queueHits([john(1)], after.line())).toEqual([]);
    after.advance(2_000);
    expect(after.engine.queueHits([john(1)], after.line())).toEqual(['John 3:1']);
  });
});

describe('firing', () => {
  it('shows detections due at once in the order they fired, even when the first answer is late', async () => {
    const r = rig();
    // A range waits for its verses; a single verse queued after it must still land after it.
    r.holdNext.push('verse_range');
    r.engine.queueHits([hit(JOHN, 3, 16, 18), john(20)], r.line());
    r.engine.tick();
    await r.ticks();
    expect(r.shownOnOutput).toEqual([]);
    r.held[0].release();
    await r.flush();
    expect(r.shownOnOutput.map((s) => s.title)).toEqual(['John 3:16-17', 'John 3:20']);
    expect(r.screen.slide?.title).toBe('John 3:20');
    expect(r.screen.lastShown?.label).toBe('John 3:20');
    expect(r.engine.shown.map((s) => s.label)).toEqual(['John 3:20']);
  });

  it('a failure in a timer-started show is reported, not lost', async () => {
    const r = rig();
    r.failNext.push('show_verse');
    r.engine.queueHits([john(5)], r.line());
    r.engine.tick();
    await r.flush();
    expect(r.failures).toEqual(['show_verse failed']);
  });
});

describe('swap', () => {
  it('a partial revision swaps, a take-down goes back past both, a repeat within 10 s swaps back', async () => {
    const r = rig({
      streaming: true,
      liveAnswers: { 'john 3 16 is': [john(16)], 'john 3 26 is': [john(26)] },
    });
    await r.engine.showHit(hit(JOHN, 1, 1));
    await r.engine.onPartial({ text: 'john 3 16 is', ms: 5, seg: 7 });
    r.engine.tick();
    await r.flush();
    expect(r.screen.slide?.title).toBe('John 3:16');
    r.advance(1_000);
    await r.engine.onPartial({ text: 'john 3 26 is', ms: 5, seg: 7 });
    expect(r.engine.queue[0].replaces).toBe('John 3:16');
    r.engine.tick();
    await r.flush();
    expect(r.screen.slide?.title).toBe('John 3:26');
    expect(r.status.at(-1)).toBe('Swapped John 3:16 for John 3:26');
    expect(r.screen.lastShown?.before?.title).toBe('John 1:1');

    // John 3:16 named again within 10 s swaps back.
    r.advance(5_000);
    expect(r.engine.queueHits([john(16)], r.line())).toEqual(['John 3:16']);
    r.engine.tick();
    await r.flush();
    expect(r.screen.slide?.title).toBe('John 3:16');
    expect(r.status.at(-1)).toBe('Swapped John 3:26 for John 3:16');

    // Take-down after both swaps goes back to the slide before the first verse, and → goes on
    // from the verse put back, not from a verse swapped away.
    await r.screen.takeDown();
    expect(r.screen.slide?.title).toBe('John 1:1');
    expect(r.engine.verse?.label).toBe('John 1:1');
    r.screen.handleKey('ArrowRight');
    await r.flush();
    expect(r.screen.slide?.title).toBe('John 1:2');
  });

  it('past 10 s a repeat is shown, not swapped', async () => {
    const r = rig();
    await r.engine.showHit(john(16));
    await r.engine.swapHit(john(26), 'John 3:16');
    r.advance(10_000);
    r.engine.queueHits([john(16)], r.line());
    r.status.length = 0;
    r.engine.tick();
    await r.flush();
    expect(r.screen.slide?.title).toBe('John 3:16');
    expect(r.status).toEqual([]);
  });
});
