import { describe, expect, it } from 'vitest';
import {
  choosePreview,
  fadeSteps,
  fadeVolume,
  formatDuration,
  importOutcome,
  itemsOf,
  reasonOf,
  resultFolder,
  storedVolume,
} from './media';
import type { MediaItem } from '../bridge';

describe('durations', () => {
  it.each([
    [0, '0:00'],
    [59, '0:59'],
    [3599, '59:59'],
    [3600, '1:00:00'],
    [3725.9, '1:02:05'],
    [null, ''],
    [undefined, ''],
    [NaN, ''],
  ])('%s → %j', (s, text) => {
    expect(formatDuration(s)).toBe(text);
  });
});

describe('the preview stream', () => {
  const linux = 'Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15';
  const windows = 'Mozilla/5.0 (Windows NT 10.0; Win64; x64)';
  it.each([
    [
      'HLS alone where it plays, the pair kept',
      { hls: 'h', video: 'v', audio: 'a' },
      linux,
      { src: 'h', audio: null, fallback: { video: 'v', audio: 'a' } },
    ],
    ['the pair on Windows', { hls: 'h', video: 'v', audio: 'a' }, windows, { src: 'v', audio: 'a', fallback: null }],
    ['the pair without HLS', { hls: null, video: 'v', audio: null }, linux, { src: 'v', audio: null, fallback: null }],
    [
      'HLS on Windows when nothing else',
      { hls: 'h', video: null, audio: 'a' },
      'x WINDOWS y',
      { src: 'h', audio: null, fallback: null },
    ],
    [
      'none',
      { hls: null, video: null, audio: 'a' },
      linux,
      { error: "this computer cannot play YouTube's stream for this video." },
    ],
  ])('%s', (_n, p, ua, want) => {
    expect(choosePreview(p, ua)).toEqual(want);
  });

  it('shows a refusal without a leading "Error: "', () => {
    expect(reasonOf('Error: preview failed')).toBe('preview failed');
    expect(reasonOf(new Error('bad video id'))).toBe('bad video id');
  });
});

describe('fades and volume', () => {
  it.each([
    [4, 80],
    [2, 40],
    [3, 60],
    [0, 1],
    [0.01, 1],
  ])('fadeOut(%d) takes %d steps', (s, d) => {
    expect(fadeSteps(s)).toBe(d);
  });

  it('lowers 0.8 by 0.01 a step over 4 s', () => {
    const d = fadeSteps(4);
    expect(fadeVolume(0.8, 1, d)).toBeCloseTo(0.79, 10);
    expect(fadeVolume(0.8, 40, d)).toBeCloseTo(0.4, 10);
    expect(fadeVolume(0.8, d, d)).toBe(0);
  });

  it.each([
    [null, 0.8],
    ['', 0.8],
    ['abc', 0.8],
    ['1.5', 0.8],
    ['0', 0],
    ['0.35', 0.35],
  ])('stored %j reads as %d', (t, v) => {
    expect(storedVolume(t)).toBe(v);
  });
});

describe('items', () => {
  const item = (id: string, folder: string, added: number): MediaItem => ({
    id,
    folder,
    added,
    kind: 'audio',
    title: id,
    file: `${id}.mp3`,
    duration_s: null,
    youtube_id: null,
    channel: null,
    source_url: null,
    path: `/m/${id}`,
  });
  it('shows a folder newest first, every folder for none', () => {
    const items = [
      item('a', 'song-audio', 5),
      item('b', 'general-video', 9),
      item('c', 'song-audio', 0),
      item('d', 'song-audio', 7),
    ];
    expect(itemsOf(items, 'song-audio').map((i) => i.id)).toEqual(['d', 'a', 'c']);
    expect(itemsOf(items, '').map((i) => i.id)).toEqual(['b', 'd', 'a', 'c']);
  });

  it('sends a result to its own folder, the chosen one, else general video', () => {
    expect([
      resultFolder('song-video', 'x'),
      resultFolder(undefined, 'song-audio'),
      resultFolder(undefined, ''),
    ]).toEqual(['song-video', 'song-audio', 'general-video']);
  });
});

describe('what an import says', () => {
  const entry = (id: string, title: string, folder = 'song-audio'): MediaItem => ({
    id,
    folder,
    added: 1,
    kind: 'audio',
    title,
    file: `${id}.mp3`,
    duration_s: null,
    youtube_id: null,
    channel: null,
    source_url: null,
    path: `/m/${folder}/${id}.mp3`,
  });
  const old = entry('old', 'Be Thou My Vision');
  const TAKES = '(the library takes mp3, m4a, aac, wav, ogg, opus, flac, mp4, m4v, mov and webm)';
  // paths chosen, titles of the entries the core added, what the notice says
  it.each<[string[], string[], 'success' | 'warning' | 'error', string]>([
    [['/in/Amazing Grace.MP3'], ['Amazing Grace'], 'success', 'Added “Amazing Grace” to Song audio.'],
    [['/in/a.mp3', '/in/b.ogg', '/in/c.wav'], ['a', 'b', 'c'], 'success', 'Added “a”, “b” and “c” to Song audio.'],
    [
      ['/in/1.mp3', '/in/2.mp3', '/in/3.mp3', '/in/4.mp3'],
      ['1', '2', '3', '4'],
      'success',
      'Added 4 files to Song audio.',
    ],
    // The folder takes none of them: no card, and the notice says so.
    [
      ['/in/cover.jpg'],
      [],
      'error',
      `Nothing was added to Song audio: “cover.jpg” is not an audio or video file ${TAKES}.`,
    ],
    [
      ['/in/notes.txt', '/in/README', '/in/.mp3'],
      [],
      'error',
      `Nothing was added to Song audio: “notes.txt”, “README” and “.mp3” are not audio or video files ${TAKES}.`,
    ],
    [['/gone/Hymn.mp3'], [], 'error', 'Nothing was added to Song audio: “Hymn.mp3” is no longer where it was chosen.'],
    [
      ['/in/Hymn.mp3', '/in/sheet.pdf', '/gone/Old.m4a', '/gone/Older.flac'],
      ['Hymn'],
      'warning',
      `Added “Hymn” to Song audio. Skipped: “sheet.pdf” is not an audio or video file ${TAKES}; ` +
        '“Old.m4a” and “Older.flac” are no longer where they were chosen.',
    ],
    // Two files of one name, one of them gone: one added, one missing.
    [
      ['/a/Intro.mp3', '/b/Intro.mp3'],
      ['Intro'],
      'warning',
      'Added “Intro” to Song audio. Skipped: “Intro.mp3” is no longer where it was chosen.',
    ],
    // An entry the core titled otherwise (a name it had to mend) stands for its file.
    [['/in/Gr\u00e2ce.mp3'], ['Gr\ufffdce'], 'success', 'Added “Gr\ufffdce” to Song audio.'],
  ])('%j adding %j: %s', (paths, titles, level, text) => {
    const added = titles.map((t, i) => entry(`new${i}`, t));
    expect(importOutcome(paths, 'song-audio', 'Song audio', [old], [old, ...added])).toEqual({ level, text, added });
  });

  it('counts only what came into that folder (a download may finish meanwhile)', () => {
    const download = entry('dl', 'a', 'general-video');
    const got = importOutcome(['/gone/a.mp3'], 'song-audio', 'Song audio', [old], [old, download]);
    expect(got.level).toBe('error');
  });
});
