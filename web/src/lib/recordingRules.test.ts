import { describe, expect, it } from 'vitest';
import type { LastSession } from '../bridge';
import {
  continueText,
  newRecordingName,
  offersContinue,
  recordingName,
  sermonItemFolder,
  stopTexts,
} from './recordingRules';

const last = (age_s: number, audio_s: number, name = '2026-12-13_10-30'): LastSession => ({
  dir: `/data/sessions/${name}`,
  name,
  age_s,
  audio_s,
});
const H = 3600;

describe('Listen asks to continue', () => {
  it.each([
    ['3 h after a 20-minute recording', last(3 * H, 20 * 60), true],
    ['9 h after', last(9 * H, 20 * 60), false],
    ['just under 8 h', last(8 * H - 1, 600), true],
    ['at 8 h', last(8 * H, 600), false],
    ['a recording of 4 s', last(60, 4), false],
    ['a recording of 5 s', last(60, 5), false],
    ['no recording', null, false],
  ])('%s', (_, l, asks) => expect(offersContinue(l)).toBe(asks));

  it.each([
    [119, 1260, 'The last recording (2026-12-13 at 10:30, 21 min) ended just now.'],
    [121, 1260, 'The last recording (2026-12-13 at 10:30, 21 min) ended 2 min ago.'],
    [3 * H, 89, 'The last recording (2026-12-13 at 10:30, 1 min) ended 180 min ago.'],
  ])('ended %d s ago', (age, audio, text) => expect(continueText(last(age, audio))).toBe(text));

  it.each([
    ['2026-12-13_10-30', '2026-12-13 at 10:30'],
    ['2026-12-13_10-30_2', '2026-12-13 at 10-30_2'],
    ['service', 'service'],
  ])('%s reads %s', (name, text) => expect(recordingName(name)).toBe(text));
});

describe('a new recording', () => {
  it('is named by the local date and time', () => {
    expect(newRecordingName(new Date(2026, 0, 4, 9, 5).getTime())).toBe('2026-01-04_09-05');
  });
});

describe('a sermon item', () => {
  const at = 1_000_000_000;
  const record = { dir: '/data/sessions/x', name: 'x', startedAt: at };
  it.each([
    ['5 h after this console started it', record, at + 5 * H * 1000, '/data/sessions/x'],
    ['7 h after', record, at + 7 * H * 1000, null],
    ['before the core named the folder', { ...record, dir: '' }, at + 1000, null],
    ['with no recording', null, at, null],
  ])('%s', (_, r, now, dir) => expect(sermonItemFolder(r, now)).toBe(dir));
});

describe('what Stop says', () => {
  it.each([
    [undefined, false, { status: 'Stopped.', notice: null }],
    [
      undefined,
      true,
      {
        status: 'Stopped. Saved the recording, transcript and summary.',
        notice: { kind: 'success', text: 'Session saved: audio, transcript and summary' },
      },
    ],
    [
      'No one has spoken for 5 minutes.',
      true,
      {
        status:
          'No one has spoken for 5 minutes. Stopped listening to save Deepgram charges. Saved the recording, transcript and summary.',
        notice: {
          kind: 'warning',
          text: 'No one has spoken for 5 minutes. Stopped listening to save Deepgram charges. Press Listen to continue the same service.',
        },
      },
    ],
    [
      'No one answered “Still listening?”.',
      false,
      { status: 'No one answered “Still listening?”. Stopped listening to save Deepgram charges.', notice: null },
    ],
  ])('reason %s, folder %s', (reason, folder, texts) => expect(stopTexts(reason, folder)).toEqual(texts));
});
