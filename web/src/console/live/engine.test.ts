import { describe, expect, it, vi } from 'vitest';
import type { Slide, VerseHit } from '../../bridge';
import { LiveEngine, type LiveDeps } from './engine';
import { noNotes, noQuotes, noRecording, noVoice } from './hooks';
import { FakeTimers, rigScreen, shownSlide } from './liveRig.test-helper';
import { groupHits } from '../../lib/verseGrouping';
import { heldFromKept, heldToKeep } from './held';

// --- a small core: a few chapters of John and Psalm 23, with answers the test can hold back -----

const JOHN = 42;
const PSALMS = 18;

function hit(book: number, chapter: number, verse: number | null, end: number | null = null): VerseHit {
  const name = book === JOHN ? 'John' : book === PSALMS ? 'Psalm' : `Book${book}`;
  const label = verse == null ? `${name} ${chapter}` : `${name} ${chapter}:${verse}${end != null ? `-${end}` : ''}`;
  return {
    label,
    text: `text of ${label}`,
    reference: { book, chapter, verse, end_verse: end },
    translation: 'King James Version',
  };
}

const CHAPTER_LENGTH = 36;

interface Held {
  cmd: string;
  release: () => void;
  fail: (e: string) => void;
}

function rig(opts: { streaming?: boolean; liveAnswers?: Record<string, VerseHit[]>; hooks?: Partial<LiveDeps> } = {}) {
  let now = 1_000_000;
  const calls: { cmd: string; args: Record<string, unknown> }[] = [];
  const shownOnOutput: Slide[] = [];
  const holdNext: string[] = [];
  const failNext: string[] = [];
  const held: Held[] = [];
  const status: string[] = [];
  const failures: unknown[] = [];
  const notices: string[] = [];
  const live = opts.liveAnswers ?? {};

  const answer = (cmd: string, args: Record<string, unknown>): unknown => {
    switch (cmd) {
      case 'lookup_live':
        return live[String(args.input)] ?? [];
      case 'verse_at': {
        const v = Number(args.verse);
        return v >= 1 && v <= CHAPTER_LENGTH ? hit(Number(args.book), Number(args.chapter), v) : null;
      }
      case 'verse_range': {
        const out: VerseHit[] = [];
        for (let v = Number(args.from); v <= Number(args.to); v++) {
          const h = hit(Number(args.book), Number(args.chapter), v);
          out.push({ ...h, text: 'x'.repeat(150) });
        }
        return out;
      }
      default:
        return shownSlide(cmd, args);
    }
  };

  const call = vi.fn((cmd: string, args: Record<string, unknown>) => {
    calls.push({ cmd, args });
    const result = () => {
      const v = answer(cmd, args);
      if (cmd === 'show_verse' || cmd === 'show_slide') shownOnOutput.push(v as Slide);
      return v;
    };
    if (failNext[0] === cmd) {
      failNext.shift();
      return Promise.reject(`${cmd} failed`);
    }
    if (holdNext[0] === cmd) {
      holdNext.shift();
      return new Promise((resolve, reject) => {
        held.push({ cmd, release: () => resolve(result()), fail: reject });
      });
    }
    return Promise.resolve(result());
  });

  const screen = rigScreen(call, () => now, status, failures, notices);
  const timers = new FakeTimers(() => now);
  const deps: LiveDeps = {
    call: call as unknown as LiveDeps['call'],
    screen,
    now: () => now,
    translations: () => [
      { id: 'kjv', name: 'King James Version', abbrev: 'KJV', edition: '', copyright: '', bundled: true },
    ],
    liveTranslation: () => 'kjv',
    labelPref: () => 'abbrev',
    versesPerSlide: () => 'fit',
    groupHits,
    streaming: () => opts.streaming ?? false,
    setStatus: (s) => status.push(s),
    requestRender: () => undefined,
    devLog: () => undefined,
    failed: (e) => failures.push(e),
    voice: noVoice,
    notes: noNotes,
    recording: noRecording,
    quotes: noQuotes,
    recordingRuns: () => false,
    later: timers.later,
    ...opts.hooks,
  };
  const engine = new LiveEngine(deps);
  const ticks = async () => {
    for (let i = 0; i < 20; i++) await Promise.resolve();
  };
  const flush = async () => {
    await ticks();
    await screen.settled();
    await ticks();
  };
  return {
    engine,
    screen,
    calls,
    shownOnOutput,
    status,
    notices,
    failures,
    held,
    holdNext,
    failNext,
    flush,
    ticks,
    advance: (ms: number) => {
      now += ms;
      timers.run();
    },
    now: () => now,
    labels: () => engine.queue.filter((q) => q.status === 'pending').map((q) => q.label),
    line: (text = 'line') => ({ text, labels: [] as string[] }),
  };
}

const john = (v: number) => hit(JOHN, 3, v);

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

  it('a show that fails leaves the record of what is shown as it was', async () => {
    const r = rig();
    await r.engine.showHit(john(1));
    r.failNext.push('show_verse');
    await expect(r.engine.showHit(john(2))).rejects.toBe('show_verse failed');
    expect(r.screen.lastShown?.label).toBe('John 3:1');
    expect(r.engine.verse?.label).toBe('John 3:1');
    expect(r.engine.shown.map((s) => s.label)).toEqual(['John 3:1']);
    // The next operation still runs.
    await r.engine.showHit(john(3));
    expect(r.screen.slide?.title).toBe('John 3:3');
    // A take-down then goes back to the verse that really was on screen.
    await r.screen.takeDown();
    expect(r.screen.slide?.title).toBe('John 3:1');
  });

  it('a failure in a timer-started show is reported, not lost', async () => {
    const r = rig();
    r.failNext.push('show_verse');
    r.engine.queueHits([john(5)], r.line());
    r.engine.tick();
    await r.flush();
    expect(r.failures).toEqual(['show_verse failed']);
  });

  it('labels the translation as the operator prefers', async () => {
    const r = rig();
    await r.engine.showHit(john(16));
    const sent = r.calls.find((c) => c.cmd === 'show_verse')!.args.hit as VerseHit;
    expect(sent.translation).toBe('KJV');
    expect(r.calls.some((c) => c.cmd === 'set_live_context')).toBe(true);
  });
});

describe('ranges and the reading follow', () => {
  it('one slide, several slides, and a single verse of the passage later', async () => {
    const r = rig();
    // Two verses of 150 characters fit one slide: no follow set.
    await r.engine.showHit(hit(JOHN, 3, 16, 17));
    expect(r.engine.follow).toBeNull();
    expect(r.screen.slide?.title).toBe('John 3:16-17');
    // Six verses make three slides.
    await r.engine.showHit(hit(JOHN, 3, 1, 6));
    expect(r.engine.follow?.slides.map((s) => s.label)).toEqual(['John 3:1-2', 'John 3:3-4', 'John 3:5-6']);
    expect(r.screen.slide?.title).toBe('John 3:1-2');
    await r.engine.showHit(john(5));
    expect(r.engine.follow?.idx).toBe(2);
    expect(r.screen.slide?.title).toBe('John 3:5-6');
    expect(r.status.at(-1)).toBe('Following the reading: John 3:5-6 (3 of 3)');
  });

  it.each([
    // [on screen, key, shown after, status]
    ['John 3:16-17 grouped', 'ArrowRight', 'John 3:18', null],
    ['John 3:36', 'ArrowRight', 'John 3:36', 'End of chapter reached.'],
    ['John 3:1', 'ArrowLeft', 'John 3:1', null],
    ['John 3:5', 'PageUp', 'John 3:4', null],
  ])('navigation from %s with %s', async (from, key, after, status) => {
    const r = rig();
    const start = from === 'John 3:16-17 grouped' ? hit(JOHN, 3, 16, 17) : john(Number(from.split(':')[1]));
    await r.engine.showHit(start);
    r.status.length = 0;
    expect(r.screen.handleKey(key)).toBe(true);
    await r.flush();
    expect(r.screen.slide?.title).toBe(after);
    expect(r.status.at(-1) ?? null).toBe(status);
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

describe('partials', () => {
  it.each([
    // [engine, partials, queued after each]
    ['segmented', ['john 3 16 is', 'john 3 16 is where'], [[], ['John 3:16']]],
    ['streaming', ['john 3 16 is'], [['John 3:16']]],
  ] as const)('%s engine confirmation', async (engine, partials, after) => {
    const answers = { 'john 3 16 is': [john(16)], 'john 3 16 is where': [john(16)] };
    const r = rig({ streaming: engine === 'streaming', liveAnswers: answers });
    r.screen.setHold(true);
    for (let i = 0; i < partials.length; i++) {
      await r.engine.onPartial({ text: partials[i], ms: 3, seg: 1 });
      expect(r.labels()).toEqual(after[i]);
    }
  });

  it('never looks up a trailing number, and drops answers of an utterance already finished', async () => {
    const r = rig({
      streaming: true,
      liveAnswers: { 'john 3': [hit(JOHN, 3, null)], 'john 3 16 says': [john(16)], 'john 3 17 says': [john(17)] },
    });
    r.screen.setHold(true);
    await r.engine.onPartial({ text: 'john 3 16', ms: 3, seg: 1 });
    expect(r.calls.at(-1)?.args.input).toBe('john 3');
    expect(r.labels()).toEqual([]);
    await r.engine.onPartial({ text: 'john 3 16 says', ms: 3, seg: 1 });
    expect(r.labels()).toEqual(['John 3:16']);

    r.engine.dropPending();
    r.holdNext.push('lookup_live');
    const late = r.engine.onPartial({ text: 'john 3 17 says', ms: 3, seg: 2 });
    r.engine.onFinal({ text: 'and that is all', ms: 3, seg: 2 });
    r.held[0].release();
    await late;
    expect(r.labels()).toEqual([]);
  });
});

describe('final text', () => {
  it('keeps raw and processed lines apart and queues what the lookup finds', async () => {
    const r = rig({ liveAnswers: { 'turn to john 3 16 with me': [john(16), hit(JOHN, 4, null)] } });
    r.screen.setHold(true);
    r.engine.onFinal({ text: 'you', ms: 10, seg: 1 });
    r.engine.onFinal({ text: 'turn to [music] john 3 16 with me', ms: 12, seg: 2 });
    await r.flush();
    expect(r.engine.raw).toEqual(['you', 'turn to [music] john 3 16 with me']);
    expect(r.engine.lines).toEqual([{ text: 'turn to john 3 16 with me', labels: ['John 3:16'] }]);
    expect(r.labels()).toEqual(['John 3:16']);
    expect(r.engine.timing).toBe('native 12 ms · turn to [music] john 3 16 with me');
  });
});

describe('blackout and logo', () => {
  it('B, L, L returns the slide from before B with Hold as it was', async () => {
    const r = rig();
    await r.engine.showHit(john(16));
    for (const k of ['B', 'L']) {
      r.screen.handleKey(k);
      await r.flush();
    }
    expect(r.screen.slide?.kind).toBe('logo');
    expect(r.screen.hold).toBe(true);
    r.screen.handleKey('L');
    await r.flush();
    expect(r.screen.slide?.title).toBe('John 3:16');
    expect(r.screen.hold).toBe(false);
    expect(r.status.at(-1)).toBe('Back on screen. AI can change the screen again.');
  });

  it('Escape on the logo changes nothing; B on a blank screen brings the slide back', async () => {
    const r = rig();
    await r.engine.showHit(john(16));
    r.screen.handleKey('Escape');
    await r.flush();
    const before = r.shownOnOutput.length;
    r.screen.handleKey('Escape');
    await r.flush();
    expect(r.shownOnOutput.length).toBe(before);
    r.screen.handleKey('b');
    await r.flush();
    r.screen.handleKey('b');
    await r.flush();
    expect(r.screen.slide?.title).toBe('John 3:16');
  });

  it('U two minutes after the verse went up clears to the logo and marks nothing taken down', async () => {
    const r = rig();
    await r.engine.showHit(john(16));
    r.advance(121_000);
    r.screen.handleKey('u');
    await r.flush();
    expect(r.screen.slide?.kind).toBe('logo');
    expect(r.engine.takenDown.size).toBe(0);
    expect(r.status.at(-1)).toBe('Screen cleared. Press L to bring the slide back.');
  });
});

describe('take down acts on what is on screen now', () => {
  const ROMANS = 44;
  const romans = (v: number) => hit(ROMANS, 8, v);
  const text: Slide = { kind: 'text', title: 'Welcome', body: 'Good morning', sub: '' };
  type Rig = ReturnType<typeof rig>;
  const key = async (r: Rig, k: string) => {
    r.screen.handleKey(k);
    await r.flush();
  };
  const onScreen = (r: Rig) => {
    const s = r.screen.slide;
    return s?.kind === 'verse' ? s.title : (s?.kind ?? 'nothing');
  };

  it.each([
    // [what happens after Romans 8:28 went up over John 3:16, then U: on screen, status]
    [
      'nothing',
      async () => undefined,
      'John 3:16',
      'Took down Book44 8:28. It stays off for a minute unless you show it yourself.',
    ],
    ['L', (r: Rig) => key(r, 'L'), 'logo', 'Nothing to take down: the logo is on screen.'],
    ['Escape', (r: Rig) => key(r, 'Escape'), 'logo', 'Nothing to take down: the logo is on screen.'],
    ['B', (r: Rig) => key(r, 'B'), 'blank', 'Nothing to take down: the screen is blacked out.'],
    ['a clear', (r: Rig) => r.screen.clearScreen(), 'logo', 'Nothing to take down: the logo is on screen.'],
    [
      'B and B again',
      async (r: Rig) => (await key(r, 'B'), key(r, 'B')),
      'John 3:16',
      'Took down Book44 8:28. It stays off for a minute unless you show it yourself.',
    ],
    [
      'a service slide',
      async (r: Rig) => r.screen.serial(async () => r.screen.otherSlideShown(text)),
      'logo',
      'Screen cleared. Press L to bring the slide back.',
    ],
    [
      'a verse of the service',
      (r: Rig) => r.engine.showServiceVerse(john(5)),
      'logo',
      'Screen cleared. Press L to bring the slide back.',
    ],
    [
      '→ to Romans 8:29',
      (r: Rig) => key(r, 'ArrowRight'),
      'Book44 8:28',
      'Took down Book44 8:29. It stays off for a minute unless you show it yourself.',
    ],
    [
      '→ and ← back to Romans 8:28',
      async (r: Rig) => (await key(r, 'ArrowRight'), key(r, 'ArrowLeft')),
      'Book44 8:29',
      'Took down Book44 8:28. It stays off for a minute unless you show it yourself.',
    ],
  ])('%s', async (_, between, after, status) => {
    const r = rig();
    await r.engine.showHit(john(16));
    await r.engine.showHit(romans(28));
    await between(r);
    const slide = r.screen.slide;
    const sent = r.shownOnOutput.length;
    const hold = r.screen.hold;
    await key(r, 'U');
    expect(onScreen(r)).toBe(after);
    expect(r.status.at(-1)).toBe(status);
    if (status.startsWith('Nothing')) {
      // Nothing went to the wall, the blackout or logo stays with Hold, and what it keeps comes back.
      expect([r.shownOnOutput.length, r.screen.slide, r.screen.hold]).toEqual([sent, slide, hold]);
      await key(r, slide?.kind === 'blank' ? 'B' : 'L');
      expect(onScreen(r)).toBe('Book44 8:28');
    }
    // Never a verse that was not on screen just before the one taken down.
    expect(r.shownOnOutput.filter((x) => x.kind === 'verse' && x.title === 'John 3:16')).toHaveLength(
      after === 'John 3:16' ? 2 : 1,
    );
  });

  it('→ after a take-down goes on from the verse put back, as the wall shows it', async () => {
    const r = rig();
    await r.engine.showHit(romans(28));
    await key(r, 'ArrowRight');
    await key(r, 'U');
    expect(onScreen(r)).toBe('Book44 8:28');
    await key(r, 'ArrowRight');
    expect(onScreen(r)).toBe('Book44 8:29');
    // Taken down by hand, shown by hand again: not blocked.
    expect(r.engine.takenDown.has('Book44 8:29')).toBe(true);
  });

  it('in a reading, U after → puts back the slide before; after the logo it changes nothing', async () => {
    const r = rig();
    await r.engine.showHit(john(1));
    await r.engine.showHit(hit(JOHN, 3, 2, 7));
    expect(r.engine.follow?.slides.map((x) => x.label)).toEqual(['John 3:2-3', 'John 3:4-5', 'John 3:6-7']);
    await key(r, 'ArrowRight');
    expect(onScreen(r)).toBe('John 3:4-5');
    await key(r, 'U');
    expect(onScreen(r)).toBe('John 3:2-3');
    // A second U: the reading's first slide has no record left, so it clears to the logo.
    await key(r, 'U');
    expect(onScreen(r)).toBe('logo');
    await key(r, 'U');
    expect(onScreen(r)).toBe('logo');
    expect(r.status.at(-1)).toBe('Nothing to take down: the logo is on screen.');
  });

  it('a verse shown from under a blackout comes down to the logo, not back to black', async () => {
    const r = rig();
    await r.engine.showHit(john(1));
    await key(r, 'B');
    r.engine.queueHits([john(2)], r.line());
    expect(r.screen.handleKey('Enter')).toBe(true);
    await r.flush();
    expect(onScreen(r)).toBe('John 3:2');
    await key(r, 'U');
    expect(onScreen(r)).toBe('logo');
  });
});

describe('keys', () => {
  it('H toggles Hold with its status; P reports a failure as a notice', async () => {
    const r = rig();
    r.screen.handleKey('h');
    expect(r.screen.hold).toBe(true);
    expect(r.status.at(-1)).toBe('Hold is on: detected verses wait for you.');
    r.screen.handleKey('H');
    expect(r.status.at(-1)).toBe('Hold off: verses show as they are heard.');
    r.failNext.push('projector_show');
    r.screen.handleKey('p');
    await r.flush();
    expect(r.notices).toEqual(['projector_show failed']);
    expect(r.screen.handleKey('x')).toBe(false);
  });
});

describe('the notes and recording hooks', () => {
  function hooked(voiceTakes: (text: string) => boolean) {
    const seen: string[] = [];
    const r = rig({
      liveAnswers: { 'John 3:16': [john(16)] },
      hooks: {
        voice: { ...noVoice, voiceNavigation: voiceTakes },
        notes: {
          titleAndOutline: (t) => (
            seen.push(`title ${t}`),
            t.startsWith('point') ? ['Point 1 registered: x', 'last'] : []
          ),
          keyLine: (t) => void seen.push(`key ${t}`),
          followNote: (t) => void seen.push(`follow ${t}`),
          verseShown: (label, _text, trigger) => void seen.push(`shown ${label} ${JSON.stringify(trigger)}`),
          forgetLabel: (label) => void seen.push(`forget ${label}`),
        },
        recording: {
          verseShown: (e) => void seen.push(`rec verse ${e.label}`),
          transcript: (e) => void seen.push(`rec line ${e.text}`),
        },
        recordingRuns: () => true,
      },
    });
    return { r, seen };
  }

  it('a line a voice step takes still reaches the transcript, the notes and the recording, not detection', async () => {
    const { r, seen } = hooked((t) => t === 'next verse please');
    r.engine.onFinal({ text: 'next verse please', ms: 1, seg: 1 });
    await r.flush();
    expect(seen).toEqual(['title next verse please', 'rec line next verse please', 'key next verse please']);
    expect(r.engine.lines.map((l) => l.text)).toEqual(['next verse please']);
    expect(r.calls.some((c) => c.cmd === 'lookup_live')).toBe(false);
  });

  it('the last title or point message goes on the status line', async () => {
    const { r } = hooked(() => false);
    r.engine.onFinal({ text: 'point one and more', ms: 1, seg: 1 });
    await r.flush();
    expect(r.status).toContain('last');
  });

  it('a show by hand has no trigger, a detected one its line, a follow slide a note of its own', async () => {
    const { r, seen } = hooked(() => false);
    await r.engine.showHit(john(1));
    r.engine.onFinal({ text: 'John 3:16', ms: 1, seg: 2 });
    await r.flush();
    r.engine.tick();
    await r.flush();
    await r.engine.showHit(hit(JOHN, 3, 1, 30), '');
    await r.flush();
    expect(seen.filter((s) => s.startsWith('shown') || s.startsWith('follow'))).toEqual([
      'shown John 3:1 null',
      'shown John 3:16 "John 3:16"',
      expect.stringMatching(/^follow John 3:1-\d+ — /),
    ]);
    expect(seen.filter((s) => s.startsWith('key John 3:1-'))).toEqual([]);
  });
});
