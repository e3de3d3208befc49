// Page-side part of bench/voice_quotes.py: bundled on its own and run inside the real console web
// view, over the same modules the console uses. Sets window.__voiceQuotesBench.
import { VoiceControl, type VoiceTarget } from '../../web/src/lib/voice';
import { QuoteMatcher, VERSE_DIM, bestRow } from '../../web/src/lib/quotes';
import { groupHits } from '../../web/src/lib/verseGrouping';
import { normalise } from '../../web/src/lib/text';
import type { VerseHit } from '../../web/src/bridge';

const hit = (label: string, text: string, v: number, end: number | null): VerseHit => ({
  label,
  text,
  reference: { book: 42, chapter: 3, verse: v, end_verse: end },
  translation: 'kjv',
});

function voice(slides: VerseHit[]) {
  const follow = { slides, idx: 0 };
  const target: VoiceTarget = {
    hold: () => false,
    verse: () => slides[0],
    verseAt: () => 0,
    slideKind: () => 'verse',
    follow: () => follow,
    setFollow: () => undefined,
    setWakeTakeDownSeg: () => undefined,
    forgetTakenDown: () => undefined,
    showHit: async () => undefined,
    showFollowSlide: async () => undefined,
    takeDown: async () => undefined,
    clearScreen: async () => undefined,
    toggleScreen: async () => undefined,
    jumpTo: async () => undefined,
    nextVerse: async () => undefined,
    previousVerse: async () => undefined,
  };
  return new VoiceControl({
    call: (async () => null) as never,
    now: () => 1e12,
    target,
    translations: () => [],
    liveTranslation: () => 'kjv',
    setLiveTranslation: () => undefined,
    versesPerSlide: () => 2,
    groupHits,
    setStatus: () => undefined,
    devLog: () => undefined,
  });
}

const quantile = (xs: number[], q: number) => {
  const s = [...xs].sort((a, b) => a - b);
  return s[Math.min(s.length - 1, Math.floor(q * s.length))];
};

// The voice steps a partial and a final of 40 words go through (the reading follow's test runs
// against a followed reading of two long slides, its costliest case).
function voiceSteps(partials: string[], slideTexts: string[], reps: number) {
  const v = voice(slideTexts.map((t, i) => hit(`John 3:${i}`, t, 16 + i, null)));
  const per: number[] = [];
  for (const p of partials) {
    const t0 = performance.now();
    for (let r = 0; r < reps; r++) {
      v.findWakeWord(p);
      v.followStep(p, 1);
      v.isClearPhrase(normalise(p));
      v.voiceNavigation(p);
      v.voiceCorrection(p);
      v.followTokens(p);
    }
    per.push((performance.now() - t0) / reps);
  }
  return { partials: partials.length, p50: quantile(per, 0.5), p99: quantile(per, 0.99), max: Math.max(...per) };
}

async function load(model: string) {
  let status = '';
  const m = new QuoteMatcher({
    fetch: (p) => fetch(new URL(p, location.href).href),
    model: () => model,
    embed: async () => new Float32Array(VERSE_DIM),
    call: (async () => null) as never,
    liveTranslation: () => 'kjv',
    onScreen: () => ({ slideKind: null, follow: null, verse: null }),
    queue: () => false,
    setStatus: (s) => (status = s),
    log: () => undefined,
  });
  const t0 = performance.now();
  await m.loadVerseIndex();
  const ms = performance.now() - t0;
  (window as unknown as { __benchIndex: unknown }).__benchIndex = m.index;
  return { ms, status };
}

function scan(runs: number) {
  const ix = (window as unknown as { __benchIndex: { vectors: Float32Array } }).__benchIndex;
  const times: number[] = [];
  let seed = 1;
  for (let r = 0; r < runs; r++) {
    const q = new Float32Array(VERSE_DIM);
    for (let k = 0; k < VERSE_DIM; k++) q[k] = ((seed = (seed * 16807) % 2147483647) / 2147483647) * 2 - 1;
    const t0 = performance.now();
    bestRow(ix.vectors, q);
    times.push(performance.now() - t0);
  }
  return { runs, median: quantile(times, 0.5), p90: quantile(times, 0.9), min: Math.min(...times) };
}

(window as unknown as { __voiceQuotesBench: unknown }).__voiceQuotesBench = { voiceSteps, load, scan };
