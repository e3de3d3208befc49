import { describe, expect, it } from 'vitest';
import { slideToLoad, slideToStore, storedNameOf } from './storedMedia';

const DATA = '/home/ann/.local/share/orvane';
const relay = (path: string, port = 40123, token = 'c0ffee') =>
  `http://127.0.0.1:${port}/${token}${path.replace(/ /g, '%20').replace(/é/g, '%C3%A9')}`;
const video = (body: string) => ({ kind: 'video', title: 'Clip', body, sub: '' });

describe('the data-folder name of a served file', () => {
  it.each([
    [relay(`${DATA}/media/song-video/18c2a.mp4`), 'media/song-video/18c2a.mp4'],
    [relay(`${DATA}/backgrounds/user-1.jpg`), 'backgrounds/user-1.jpg'],
    // A data folder whose own path holds "media" or spaces: only the end counts.
    [relay('/srv/media/My Data é/media/general-video/a.mp4'), 'media/general-video/a.mp4'],
    [`asset://localhost${DATA}/backgrounds/b.mp4`, 'backgrounds/b.mp4'],
    [relay(`${DATA}/tools/yt-dlp`), null],
    [relay(`${DATA}/media/index.json`), null],
    [relay('/home/ann/Videos/clip.mp4'), null],
    ['https://example.org/media/song-video/a.mp4', null],
    ['backgrounds/a.jpg', null],
    ['not an address', null],
  ])('%s → %s', (address, name) => expect(storedNameOf(address)).toBe(name));
});

describe('a slide stored and loaded again', () => {
  it.each([
    // [what was on screen, what is stored]
    ['a verse', { kind: 'verse', title: 'John 3:16', body: 'For God', sub: 'KJV' }, 'same'],
    ['a relayed library video', video(relay(`${DATA}/media/song-video/a.mp4`)), video('media/song-video/a.mp4')],
    ['a relayed background video', video(relay(`${DATA}/backgrounds/b.mp4`)), video('backgrounds/b.mp4')],
    ['a relayed file outside the data folder', video(relay('/tmp/clip.mp4')), null],
    ['a video on the web', video('https://example.org/clip.mp4'), 'same'],
  ])('%s', (_, shown, stored) => {
    expect(slideToStore(shown)).toEqual(stored === 'same' ? shown : stored);
  });

  it.each([
    ['a verse: shown as it is', { kind: 'text', title: 'Welcome', body: 'Hi', sub: '' }, null, true],
    ['a stored name: its address rebuilt', video('media/song-video/a.mp4'), 'media/song-video/a.mp4', true],
    // Stored by an earlier run: the dead address is turned back into its name, or dropped.
    [
      'an old relay address in the data folder',
      video(relay(`${DATA}/backgrounds/b.mp4`, 1, 'old')),
      'backgrounds/b.mp4',
      true,
    ],
    ['an old relay address outside it', video(relay('/tmp/clip.mp4', 1, 'old')), null, false],
    ['a video on the web', video('https://example.org/clip.mp4'), null, true],
  ])('%s', (_, stored, name, loads) => {
    const plan = slideToLoad(stored);
    expect(plan !== null).toBe(loads);
    expect(plan?.name ?? null).toBe(name);
    if (name) expect(plan?.slide.body).toBe(name);
  });
});
