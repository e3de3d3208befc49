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
        audio_s: 100,
      },
      60,
      now(),
      { base: 100, runStart: now() },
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
      { t: 50, at: now() - 60_000 - 50_000, label: 'Psalm 23:1', translation: 'KJV', text: 'The LORD is my shepherd' },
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
