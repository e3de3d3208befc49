// A Live engine with its screen over a small fake core (a few chapters of John and Psalm 23, with
// answers a test can hold back or fail), on a fake clock: the tests of the engine and of its parts
// drive the code the page runs.
import { vi } from 'vitest';
import type { Slide, VerseHit } from '../../bridge';
import { groupHits } from '../../lib/verseGrouping';
import { LiveEngine, type LiveDeps } from './engine';
import { noNotes, noQuotes, noRecording, noVoice } from './hooks';
import { FakeTimers, rigScreen, shownSlide } from './liveRig.test-helper';

export const JOHN = 42;
const PSALMS = 18;

export function hit(book: number, chapter: number, verse: number | null, end: number | null = null): VerseHit {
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

export function rig(
  opts: { streaming?: boolean; liveAnswers?: Record<string, VerseHit[]>; hooks?: Partial<LiveDeps> } = {},
) {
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

export const john = (v: number) => hit(JOHN, 3, v);
