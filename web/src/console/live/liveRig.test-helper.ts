// A Live engine with its screen and real voice control over a small fake core, on a fake clock:
// the tests of voice control, the reading follow and quotations drive the same code the page runs.
import { vi } from 'vitest';
import type { Slide, TranslationMeta, VerseHit } from '../../bridge';
import { groupHits } from '../../lib/verseGrouping';
import { VoiceControl } from '../../lib/voice';
import { Screen } from '../screen';
import { LiveEngine, type LiveDeps } from './engine';
import { noNotes, noQuotes, noRecording, type NotesHooks, type RecordingHooks } from './hooks';
import { voiceTarget } from './store';

const BOOKS: Record<number, string> = { 0: 'Genesis', 18: 'Psalm', 42: 'John', 44: 'Romans', 54: '2 Timothy' };
export const JOHN = 42;
export const ROMANS = 44;
export const TIMOTHY2 = 54;
const CHAPTER_LENGTH = 36;
const CHAPTERS = 21;

// Verse texts the reading follow can be read against; others get a filler text.
export const TEXTS: Record<string, string> = {
  'John 3:16':
    'For God so loved the world, that he gave his only begotten Son, that whosoever believeth in him should not perish, but have everlasting life.',
  'John 3:17':
    'For God sent not his Son into the world to condemn the world; but that the world through him might be saved.',
  'John 3:18':
    'He that believeth on him is not condemned: but he that believeth not is condemned already, because he hath not believed in the name of the only begotten Son of God.',
  'John 3:19':
    'And this is the condemnation, that light is come into the world, and men loved darkness rather than light, because their deeds were evil.',
  'John 3:20':
    'For every one that doeth evil hateth the light, neither cometh to the light, lest his deeds should be reproved.',
  'John 3:21':
    'But he that doeth truth cometh to the light, that his deeds may be made manifest, that they are wrought in God.',
};

export function verse(
  book: number,
  chapter: number,
  v: number | null,
  end: number | null = null,
  tr = 'kjv',
): VerseHit {
  const name = BOOKS[book] ?? `Book${book}`;
  const label = v == null ? `${name} ${chapter}` : `${name} ${chapter}:${v}${end != null ? `-${end}` : ''}`;
  const text = TEXTS[label] ?? `filler words of ${label.replace(/[^a-z]/gi, ' ')} numbered ${tr}`;
  return { label, text, reference: { book, chapter, verse: v, end_verse: end }, translation: tr };
}

export const KJV: TranslationMeta = {
  id: 'kjv',
  name: 'King James Version',
  abbrev: 'KJV',
  edition: '',
  copyright: '',
  bundled: true,
};
export const NKJV: TranslationMeta = {
  ...KJV,
  id: 'nkjv-import',
  name: 'New King James Version',
  abbrev: 'NKJV',
  bundled: false,
};
export const WEB: TranslationMeta = { ...KJV, id: 'web', name: 'World English Bible', abbrev: 'WEB' };

/** What the fake core answers a show command (the slide it put on the output), else null. */
export function shownSlide(cmd: string, args: Record<string, unknown>): Slide | null {
  if (cmd === 'show_verse') {
    const h = args.hit as VerseHit;
    return { kind: 'verse', title: h.label, body: h.text, sub: h.translation };
  }
  if (cmd === 'show_slide') return { ...(args as unknown as Slide) };
  return null;
}

/** A screen over the fake core's `call`, recording status lines, failures and error notices. */
export function rigScreen(
  call: (cmd: string, args: Record<string, unknown>) => Promise<unknown>,
  now: () => number,
  status: string[],
  failures: unknown[],
  notices?: string[],
): Screen {
  return new Screen({
    call: call as unknown as ConstructorParameters<typeof Screen>[0]['call'],
    now,
    setStatus: (s) => status.push(s),
    errorNotice: (t) => void notices?.push(t),
    failed: (e) => failures.push(e),
    slideChanged: () => undefined,
  });
}

/** Timers on a test's clock: `run(now)` fires, in order, those due by then. */
export class FakeTimers {
  private waiting: { at: number; fn: () => void }[] = [];

  constructor(private readonly now: () => number) {}

  later = (fn: () => void, ms: number): (() => void) => {
    const t = { at: this.now() + ms, fn };
    this.waiting.push(t);
    return () => {
      this.waiting = this.waiting.filter((x) => x !== t);
    };
  };

  run(): void {
    for (;;) {
      const due = this.waiting.filter((t) => t.at <= this.now()).sort((a, b) => a.at - b.at)[0];
      if (!due) return;
      this.waiting = this.waiting.filter((x) => x !== due);
      due.fn();
    }
  }
}

interface Held {
  cmd: string;
  release: () => void;
}

export function liveRig(opts: { translations?: TranslationMeta[]; live?: Record<string, VerseHit[]> } = {}) {
  let now = 5_000_000;
  let translation = 'kjv';
  const calls: { cmd: string; args: Record<string, unknown> }[] = [];
  const status: string[] = [];
  const failures: unknown[] = [];
  const holdNext: string[] = [];
  const held: Held[] = [];
  const live = opts.live ?? {};
  const translations = opts.translations ?? [KJV];

  const answer = (cmd: string, args: Record<string, unknown>): unknown => {
    const tr = String(args.translation ?? 'kjv');
    switch (cmd) {
      case 'lookup_live':
        return live[String(args.input)] ?? [];
      case 'verse_at': {
        const v = Number(args.verse);
        const c = Number(args.chapter);
        return v >= 1 && v <= CHAPTER_LENGTH && c >= 1 && c <= CHAPTERS
          ? verse(Number(args.book), c, v, null, tr)
          : null;
      }
      case 'verse_range': {
        const out: VerseHit[] = [];
        for (let v = Number(args.from); v <= Number(args.to); v++)
          out.push(verse(Number(args.book), Number(args.chapter), v, null, tr));
        return out;
      }
      default:
        return shownSlide(cmd, args);
    }
  };
  const call = vi.fn((cmd: string, args: Record<string, unknown>) => {
    calls.push({ cmd, args });
    if (holdNext[0] === cmd) {
      holdNext.shift();
      return new Promise((resolve) => held.push({ cmd, release: () => resolve(answer(cmd, args)) }));
    }
    return Promise.resolve(answer(cmd, args));
  });

  const screen = rigScreen(call, () => now, status, failures);
  const timers = new FakeTimers(() => now);
  const notes: string[] = [];
  const recorded: string[] = [];
  const notesHooks: NotesHooks = { ...noNotes, keyLine: (t) => notes.push(t) };
  const recordingHooks: RecordingHooks = { ...noRecording, transcript: (e) => recorded.push(e.text) };
  let mode: 'fit' | 1 | 2 | 3 | 4 = 2;
  const deps: LiveDeps = {
    call: call as unknown as LiveDeps['call'],
    screen,
    now: () => now,
    translations: () => translations,
    liveTranslation: () => translation,
    labelPref: () => 'abbrev',
    versesPerSlide: () => mode,
    groupHits,
    streaming: () => true,
    setStatus: (s) => status.push(s),
    requestRender: () => undefined,
    devLog: () => undefined,
    failed: (e) => failures.push(e),
    voice: undefined as unknown as LiveDeps['voice'],
    notes: notesHooks,
    recording: recordingHooks,
    quotes: noQuotes,
    recordingRuns: () => true,
    later: timers.later,
  };
  const engine = new LiveEngine(deps);
  const target = voiceTarget(engine, screen);
  const voice = new VoiceControl({
    call: call as unknown as ConstructorParameters<typeof VoiceControl>[0]['call'],
    now: () => now,
    target,
    translations: () => translations,
    liveTranslation: () => translation,
    setLiveTranslation: (id) => {
      translation = id;
    },
    versesPerSlide: () => mode,
    groupHits,
    setStatus: (s) => status.push(s),
    devLog: (_m, e) => failures.push(e),
  });
  engine.connect({ voice });
  const flush = async () => {
    for (let k = 0; k < 3; k++) {
      for (let i = 0; i < 30; i++) await Promise.resolve();
      await screen.settled();
    }
  };
  let seg = 100;
  return {
    engine,
    screen,
    voice,
    calls,
    status,
    failures,
    notes,
    recorded,
    held,
    holdNext,
    flush,
    // The clock moves on and the timers due by then fire.
    advance: (ms: number) => {
      now += ms;
      timers.run();
    },
    now: () => now,
    translation: () => translation,
    setMode: (m: typeof mode) => {
      mode = m;
    },
    onScreen: () => screen.slide?.title ?? null,
    // A final line of its own utterance, the timer run and everything settled.
    say: async (text: string) => {
      engine.onFinal({ text, ms: 10, seg: ++seg });
      await flush();
      engine.tick();
      await flush();
    },
    partial: async (text: string, s: number) => {
      await engine.onPartial({ text, ms: 10, seg: s });
      await flush();
    },
    final: async (text: string, s: number) => {
      engine.onFinal({ text, ms: 10, seg: s });
      await flush();
      engine.tick();
      await flush();
    },
    show: async (h: VerseHit) => {
      await engine.showHit(h, '');
      await flush();
    },
    count: (cmd: string) => calls.filter((c) => c.cmd === cmd).length,
  };
}
