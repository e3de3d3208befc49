import { describe, expect, it } from 'vitest';
import {
  slideToLoad,
  slideToStore,
  storedAddress,
  storedNameOf,
  type AddressUse,
  type StoredAddress,
} from './storedMedia';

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
    // A stored slide may not make the output fetch a video from a server.
    ['a video on the web', video('https://example.org/clip.mp4'), null, false],
    ['a video on another loopback server', video('http://127.0.0.1:8123/clip.mp4'), null, false],
  ])('%s', (_, stored, name, loads) => {
    const plan = slideToLoad(stored);
    expect(plan !== null).toBe(loads);
    expect(plan?.name ?? null).toBe(name);
    if (name) expect(plan?.slide.body).toBe(name);
  });
});

describe('an address read back from a stored document', () => {
  const PNG = 'data:image/png;base64,iVBORw0KGgo=';
  const drop = { drop: true } as const;
  const keep = (value: string) => ({ keep: value });
  it.each<[string, string, AddressUse, StoredAddress]>([
    ['nothing', '', 'file', keep('')],
    ['a data-folder name', 'backgrounds/hill.jpg', 'file', keep('backgrounds/hill.jpg')],
    ['a media file', 'media/song-video/a.mp4', 'file', keep('media/song-video/a.mp4')],
    ['a data address', PNG, 'picture', keep(PNG)],
    ['a data address as a background', PNG, 'file', keep(PNG)],
    ['a path of the pages', '/backgrounds/sky.jpg', 'file', keep('/backgrounds/sky.jpg')],
    ['an address of the pages', 'orvane://localhost/logo.png', 'picture', keep('orvane://localhost/logo.png')],
    // An earlier run's relay is dead: only the name of its file lasts.
    [
      'an old relay address of a background',
      relay(`${DATA}/backgrounds/hill.jpg`, 1, 'old'),
      'file',
      keep('backgrounds/hill.jpg'),
    ],
    ['an old relay address as a logo', relay(`${DATA}/backgrounds/hill.jpg`, 1, 'old'), 'picture', drop],
    ['an old relay address outside the data folder', relay('/tmp/hill.jpg', 1, 'old'), 'file', drop],
    ['another loopback server', 'http://127.0.0.1:8123/wall.png', 'file', drop],
    ['another loopback server as a poster', 'http://localhost:8123/wall.png', 'poster', drop],
    ['a server', 'https://example.org/wall.png', 'file', drop],
    ['a server, with blanks before it', '  https://example.org/wall.png', 'picture', drop],
    ['a server without a scheme', '//example.org/wall.png', 'file', drop],
    // Read as a server's address by some parsers, as a path by others: no address of ours has one.
    ['a server behind backslashes', '\\\\example.org/wall.png', 'file', drop],
    ['a path with a backslash', '/\\example.org/wall.png', 'picture', drop],
    ['a file of this computer', 'file:///etc/hosts', 'file', drop],
    ['a blob of another page', 'blob:orvane://localhost/1234', 'picture', drop],
    // The stock service's still of a picked motion background; the previews show it.
    [
      'a stock still',
      'https://images.pexels.com/videos/1/still.jpeg?w=1280&h=720',
      'poster',
      keep('https://images.pexels.com/videos/1/still.jpeg?w=1280&h=720'),
    ],
    ['a stock still as a background', 'https://images.pexels.com/photos/1/a.jpeg', 'file', drop],
    ['a stock still over plain HTTP', 'http://images.pexels.com/videos/1/still.jpeg', 'poster', drop],
    ['a stock still with a user', 'https://x@images.pexels.com/videos/1/still.jpeg', 'poster', drop],
    ['another host as a poster', 'https://images.pexels.com.example.org/a.jpeg', 'poster', drop],
  ])('%s', (_, value, use, want) => expect(storedAddress(value, use)).toEqual(want));
});
