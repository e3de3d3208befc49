import { describe, expect, it } from 'vitest';
import { SermonStore } from './store';

function store() {
  let now = 10_000_000;
  const s = new SermonStore({
    now: () => now,
    complete: () => Promise.reject('unused'),
    log: () => undefined,
    timer: () => undefined,
  });
  return { s, now: () => now, advance: (ms: number) => (now += ms) };
}

describe('the sermon store across a start', () => {
  it('a continued folder is read back: lines, notes, verses with times reckoned from its audio', () => {
    const { s, now } = store();
    s.beginStart();
    // Heard while the start was being answered: kept after the earlier part.
    s.notesHooks.titleAndOutline('point two rest in him');
    s.recordingHooks.transcript({ at: now(), text: 'point two rest in him' });
    s.startFrom(
      {
        transcript: [
          { t: 5, text: '[music]' },
          { t: 10, text: 'point one trust' },
        ],
        slides: [{ t: 50, kind: 'verse', title: 'Psalm 23:1', body: 'The LORD is my shepherd', sub: 'KJV' }],
        // A folder from before the verses shown had a log of their own: its verse slides stand in.
        verses: null,
        audio_s: 100,
      },
      60,
      now(),
      { base: 100, runStart: now() },
      (t) => (t === 'KJV' ? 'King James Version' : t),
    );
    expect(s.notes.points).toEqual([
      { num: 1, text: 'trust' },
      { num: 2, text: 'rest in him' },
    ]);
    expect(s.notes.verseLog).toEqual([{ label: 'Psalm 23:1', line: 'point one trust', pointNum: 1 }]);
    expect(s.lines).toEqual([
      { t: 10, text: 'point one trust' },
      { t: 100, text: 'point two rest in him' },
    ]);
    // The audio last grew 60 s ago; the verse went up 50 s before the end of the earlier audio.
    expect(s.verses).toEqual([
      {
        t: 50,
        at: now() - 60_000 - 50_000,
        label: 'Psalm 23:1',
        translation: 'King James Version',
        text: 'The LORD is my shepherd',
      },
    ]);
  });

  it('a folder killed while recording lists again only the verses its log holds, each translation named one way', () => {
    const { s, now } = store();
    const kjv = { kind: 'verse', sub: 'KJV' };
    s.startFrom(
      {
        transcript: [
          { t: 10, text: 'turn with me to John three sixteen' },
          { t: 40, text: 'romans eight twenty eight' },
        ],
        // What the wall showed: the verse, a reading followed step by step, Romans, then John 3:16
        // put back when Romans was taken down.
        slides: [
          { ...kjv, t: 12, title: 'John 3:16', body: 'For God so loved the world' },
          { ...kjv, t: 20, title: 'Psalm 23:1–2', body: 'The LORD is my shepherd' },
          { ...kjv, t: 25, title: 'Psalm 23:3–4', body: 'He restoreth my soul' },
          { ...kjv, t: 42, title: 'Romans 8:28', body: 'And we know that all things' },
          { ...kjv, t: 44, title: 'John 3:16', body: 'For God so loved the world' },
        ],
        verses: [
          { t: 12, label: 'John 3:16', translation: 'King James Version', text: 'For God so loved the world' },
          { t: 42, label: 'Romans 8:28', translation: 'KJV', text: 'And we know that all things' },
        ],
        audio_s: 60,
      },
      0,
      now(),
      { base: 60, runStart: now() },
      (t) => (t === 'KJV' ? 'King James Version' : t),
    );
    expect(s.verses.map((v) => [v.t, v.label, v.translation])).toEqual([
      [12, 'John 3:16', 'King James Version'],
      [42, 'Romans 8:28', 'King James Version'],
    ]);
    expect(s.notes.verseLog).toEqual([
      { label: 'John 3:16', line: 'turn with me to John three sixteen', pointNum: null },
      { label: 'Romans 8:28', line: 'romans eight twenty eight', pointNum: null },
    ]);
  });

  it('a start that keeps everything drops nothing and replays nothing', () => {
    const { s, now, advance } = store();
    s.startNew({ base: 0, runStart: now() });
    s.recordingHooks.transcript({ at: now(), text: 'before' });
    s.beginStart();
    advance(2000);
    s.recordingHooks.transcript({ at: now(), text: 'meanwhile' });
    s.keep();
    expect(s.lines.map((l) => [l.t, l.text])).toEqual([
      [0, 'before'],
      [2, 'meanwhile'],
    ]);
  });
});
