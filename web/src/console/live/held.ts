// Hold and the verses waiting under it, kept in the core (console_hold) for as long as the program
// runs: a console page that comes up in a running program (its window closed and built again, or
// reloaded) holds what the page before it held, so the next reference heard waits for the
// operator instead of going to the wall. A new run of the program starts with Hold off.
import type { BibleRef, Caller, ConsoleHold, VerseHit } from '../../bridge';
import type { Detection, WaitingVerse } from './queue';

interface Held {
  hold: boolean;
  waiting: WaitingVerse[];
}

// A queue holds at most 8 references and one quotation more.
const MOST_WAITING = 9;

// What the core keeps: the verses wait only under Hold (without it they fire within a tick or
// two, and a late console must not put them up minutes after).
export function heldToKeep(hold: boolean, queue: Detection[]): { hold: boolean; waiting: string } {
  const waiting: WaitingVerse[] = hold
    ? queue
        .filter((q) => q.status === 'pending')
        .map((q) => ({
          label: q.label,
          hit: q.hit,
          trigger: q.trigger,
          kind: q.kind,
          fireAt: q.fireAt,
          ...(q.replaces !== undefined ? { replaces: q.replaces } : {}),
        }))
    : [];
  return { hold, waiting: JSON.stringify(waiting) };
}

const isObject = (v: unknown): v is Record<string, unknown> => typeof v === 'object' && v !== null;
const isCount = (v: unknown): v is number => typeof v === 'number' && Number.isInteger(v) && v >= 0;

function isReference(v: unknown): v is BibleRef | null {
  if (v === null) return true;
  if (!isObject(v) || !isCount(v.book) || !isCount(v.chapter)) return false;
  return (v.verse === null || isCount(v.verse)) && (v.end_verse === null || isCount(v.end_verse));
}

function isHit(v: unknown): v is VerseHit {
  return (
    isObject(v) &&
    typeof v.label === 'string' &&
    typeof v.text === 'string' &&
    typeof v.translation === 'string' &&
    isReference(v.reference)
  );
}

function isWaiting(v: unknown): v is WaitingVerse {
  return (
    isObject(v) &&
    typeof v.label === 'string' &&
    v.label !== '' &&
    isHit(v.hit) &&
    typeof v.trigger === 'string' &&
    (v.kind === 'ref' || v.kind === 'quote') &&
    typeof v.fireAt === 'number' &&
    Number.isFinite(v.fireAt) &&
    (v.replaces === undefined || typeof v.replaces === 'string')
  );
}

// What the core answered, read with care: anything it does not hold as written is left out (an
// unreadable answer is Hold off with nothing waiting, as at the start of a run), and a verse is
// listed once.
export function heldFromKept(answer: ConsoleHold | null | undefined): Held {
  if (!isObject(answer) || answer.hold !== true) return { hold: false, waiting: [] };
  let list: unknown = [];
  try {
    list = typeof answer.waiting === 'string' ? JSON.parse(answer.waiting) : [];
  } catch {
    list = [];
  }
  const waiting: WaitingVerse[] = [];
  for (const v of Array.isArray(list) ? list : [])
    if (isWaiting(v) && !waiting.some((w) => w.label === v.label))
      waiting.push({
        label: v.label,
        hit: v.hit,
        trigger: v.trigger,
        kind: v.kind,
        fireAt: v.fireAt,
        ...(v.replaces !== undefined ? { replaces: v.replaces } : {}),
      });
  return { hold: true, waiting: waiting.slice(-MOST_WAITING) };
}

interface KeeperDeps {
  call: Caller<'console_hold'>;
  hold: () => boolean;
  queue: () => Detection[];
}

// Tells the core Hold and the waiting verses whenever they change, once what the core kept from
// the page before has been read (before that, this page's own start would overwrite it).
export class HoldKeeper {
  private reading = true;
  private sent: string | null = null;

  constructor(private readonly d: KeeperDeps) {}

  // What the page before this one held; from then on every change is kept.
  async comeBack(): Promise<Held> {
    let kept: ConsoleHold | null = null;
    try {
      kept = await this.d.call('console_hold', {});
    } catch {
      // Nothing is known of a page before: this one starts as a run does.
    }
    return heldFromKept(kept);
  }

  // Called once what comeBack answered has been taken in.
  start(): void {
    this.reading = false;
    this.keep();
  }

  keep(): void {
    if (this.reading) return;
    const now = heldToKeep(this.d.hold(), this.d.queue());
    const text = JSON.stringify(now);
    if (text === this.sent) return;
    this.sent = text;
    this.d.call('console_hold', now).catch(() => {
      // Told again at the next change.
      if (this.sent === text) this.sent = null;
    });
  }
}
