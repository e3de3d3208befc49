import { describe, expect, it } from 'vitest';
import { fileNameOf, mediaErrorReason, videoFailedNotice } from './outputProblems';

describe('mediaErrorReason', () => {
  it.each([
    [1, 'its loading was stopped'],
    [2, 'the file could not be read'],
    [3, 'the file is damaged'],
    [4, 'the file is missing or is not a video this computer can play'],
    [undefined, 'the video player failed'],
    [9, 'the video player failed'],
  ])('code %s', (code, want) => expect(mediaErrorReason(code)).toBe(want));
});

describe('fileNameOf', () => {
  it.each([
    ['the relay, an encoded blank', 'http://127.0.0.1:4100/tok/home/u/media/Main/Easter%20walk.mp4', 'Easter walk.mp4'],
    ['the asset scheme, two-byte letters', 'asset://localhost/data/media/x/%C3%89glise.webm', 'Église.webm'],
    ['a fragment and a query', 'http://127.0.0.1:1/t/a/clip.mp4?x=1#t=2', 'clip.mp4'],
    ['a broken escape, kept as it is', 'http://127.0.0.1:1/t/a/100%.mp4', '100%.mp4'],
    ['no file in it', 'http://127.0.0.1:1/', 'http://127.0.0.1:1/'],
  ])('%s', (_, address, want) => expect(fileNameOf(address)).toBe(want));

  it('a slide that names no file says so without a name', () =>
    expect(videoFailedNotice('', 'the slide names no video file')).toBe(
      'The video could not be played (the slide names no video file).',
    ));

  // [what, title known, the name in the notice]
  it.each([
    ['the title when one is known', 'countdown', 'countdown'],
    ['the file without a title', null, 'a b.mp4'],
    ['the file when the title is blank', '  ', 'a b.mp4'],
  ])('names %s', (_, title, name) =>
    expect(videoFailedNotice('asset://localhost/m/a%20b.mp4', 'the file is damaged', title)).toBe(
      `The video could not be played: ${name} (the file is damaged).`,
    ),
  );
});
