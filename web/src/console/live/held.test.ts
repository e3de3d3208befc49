import { describe, expect, it, vi } from 'vitest';
import type { ConsoleHold, VerseHit } from '../../bridge';
import type { Detection } from './queue';
import { HoldKeeper, heldFromKept, heldToKeep } from './held';

const hit = (v: number): VerseHit => ({
  label: `John 3:${v}`,
  text: `text of John 3:${v}`,
  reference: { book: 42, chapter: 3, verse: v, end_verse: null },
  translation: 'King James Version',
});

const detection = (v: number, extra: Partial<Detection> = {}): Detection => ({
  id: v,
  label: `John 3:${v}`,
  hit: hit(v),
  trigger: `john three ${v}`,
  kind: 'ref',
  fireAt: 1_000 + v,
  status: 'pending',
  ...extra,
});

const kept = (waiting: unknown, hold: unknown = true) =>
  ({ hold, waiting: typeof waiting === 'string' ? waiting : JSON.stringify(waiting) }) as ConsoleHold;
const labels = (answer: ConsoleHold | null) => heldFromKept(answer).waiting.map((w) => w.label);

describe('Hold and the waiting verses as the core keeps them', () => {
  it('keeps the pending verses under Hold with what they fire as, and nothing without Hold', () => {
    const queue = [
      detection(16),
      detection(17, { status: 'done' }),
      detection(26, { kind: 'quote', replaces: 'John 3:16', trigger: 'whosoever believeth…' }),
    ];
    const back = heldFromKept(heldToKeep(true, queue));
    expect(back.hold).toBe(true);
    expect(back.waiting).toEqual([
      { label: 'John 3:16', hit: hit(16), trigger: 'john three 16', kind: 'ref', fireAt: 1_016 },
      {
        label: 'John 3:26',
        hit: hit(26),
        trigger: 'whosoever believeth…',
        kind: 'quote',
        fireAt: 1_026,
        replaces: 'John 3:16',
      },
    ]);
    // Without Hold a queued verse fires within a tick: a console built later must not put it up.
    expect(heldToKeep(false, queue)).toEqual({ hold: false, waiting: '[]' });
  });

  const good = { label: 'John 3:16', hit: hit(16), trigger: 't', kind: 'ref', fireAt: 5 };
  it.each<[string, ConsoleHold | null, boolean, string[]]>([
    ['no answer (the command failed or is unknown)', null, false, []],
    ['Hold off, whatever is listed', kept([good], false), false, []],
    ['Hold as a text', kept([good], 'true'), false, []],
    ['a list that is not JSON', kept('[{'), true, []],
    ['JSON that is not a list', kept({ 0: good }), true, []],
    [
      'entries of the wrong shape left out, the good ones kept',
      kept([
        null,
        'John 3:16',
        { ...good, label: '' },
        { ...good, kind: 'verse' },
        { ...good, fireAt: 'soon' },
        { ...good, hit: { label: 'x', text: 'y' } },
        { ...good, hit: { ...hit(2), reference: { book: 'John', chapter: 3, verse: 2, end_verse: null } } },
        { ...good, replaces: 7 },
        { ...good, label: 'John 3:17', hit: { ...hit(17), reference: null } },
        good,
      ]),
      true,
      ['John 3:17', 'John 3:16'],
    ],
    ['a verse listed twice, once', kept([good, good]), true, ['John 3:16']],
    [
      'no more than a queue holds: the newest nine',
      kept(Array.from({ length: 12 }, (_, i) => ({ ...good, label: `John 3:${i + 1}` }))),
      true,
      Array.from({ length: 9 }, (_, i) => `John 3:${i + 4}`),
    ],
  ])('reads %s', (_, answer, hold, waiting) => {
    expect(heldFromKept(answer).hold).toBe(hold);
    expect(labels(answer)).toEqual(waiting);
  });
});

describe('the keeper', () => {
  function keeper(answers: (args: Record<string, unknown>) => Promise<unknown>) {
    const state = { hold: false, queue: [] as Detection[] };
    const call = vi.fn((_: string, args: Record<string, unknown>) => answers(args));
    const k = new HoldKeeper({
      call: call as unknown as ConstructorParameters<typeof HoldKeeper>[0]['call'],
      hold: () => state.hold,
      queue: () => state.queue,
    });
    const writes = () => call.mock.calls.map((c) => c[1]).filter((a) => Object.keys(a).length > 0);
    return { k, state, call, writes };
  }

  it('reads what was kept before it tells anything, then tells each change once', async () => {
    const before = kept([detection(16)]);
    const r = keeper(async () => before);
    const back = r.k.comeBack();
    // This page's own start (Hold off, nothing waiting) is not told over what is being read.
    r.k.keep();
    expect(r.call.mock.calls.map((c) => c[1])).toEqual([{}]);
    expect((await back).waiting.map((w) => w.label)).toEqual(['John 3:16']);
    r.state.hold = true;
    r.state.queue = [detection(16)];
    r.k.start();
    r.k.keep();
    r.state.queue = [detection(16), detection(17)];
    r.k.keep();
    r.k.keep();
    expect(r.writes().map((w) => [w.hold, JSON.parse(w.waiting as string).length])).toEqual([
      [true, 1],
      [true, 2],
    ]);
  });

  it('tells a change again after a failed call, and a failed read counts as nothing kept', async () => {
    let fail = true;
    const r = keeper((args) => (fail ? Promise.reject(new Error('no core')) : Promise.resolve(args)));
    expect(await r.k.comeBack()).toEqual({ hold: false, waiting: [] });
    r.state.hold = true;
    r.k.start();
    await Promise.resolve();
    fail = false;
    r.k.keep();
    expect(r.writes()).toEqual([
      { hold: true, waiting: '[]' },
      { hold: true, waiting: '[]' },
    ]);
  });
});
