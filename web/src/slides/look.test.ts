import { describe, expect, it } from 'vitest';
import {
  backgroundLayers,
  boxBackground,
  cornerDraws,
  cornersOf,
  defaultLook,
  DEFAULT_GRADIENT,
  mergeLook,
  readStoredLook,
} from './look';

describe('mergeLook', () => {
  it.each([
    ['nothing stored', null, defaultLook],
    ['not an object', 'x', defaultLook],
    ['a list', [1], defaultLook],
    ['one field', { textScale: 1.4 }, { ...defaultLook, textScale: 1.4 }],
    [
      'a field the default lacks, an undefined field',
      { churchName: 'Grace', overlay: undefined },
      { ...defaultLook, churchName: 'Grace' },
    ],
    ['a stored empty text wins', { gradient: '' }, { ...defaultLook, gradient: '' }],
  ])('%s', (_, stored, want) => expect(mergeLook(stored)).toEqual(want));

  it('never hands out the shared default', () => {
    const a = mergeLook(null);
    a.textScale = 2;
    expect(defaultLook.textScale).toBe(1);
  });
});

describe('the look read back from page storage', () => {
  const WALL = 'http://127.0.0.1:8123/wall.png';
  const PNG = 'data:image/png;base64,iVBORw0KGgo=';
  const STILL = 'https://images.pexels.com/videos/1/still.jpeg?w=1280&h=720';
  it.each([
    ['not an object', 'x', {}],
    ['a list', [1, 2], {}],
    [
      'fields of the wrong type go, the rest stay',
      { textScale: 'big', overlay: null, font: 5, churchName: 'Grace', textColor: '#fff', gradient: {}, image: 5 },
      { churchName: 'Grace', textColor: '#fff' },
    ],
    ['numbers that are not finite', { textScale: Number.NaN, overlay: 0.3 }, { overlay: 0.3 }],
    [
      'keys that are not the look’s',
      { bgMedia: 'backgrounds/a.jpg', evil: '<x>', bgFile: 'a.jpg' },
      { bgFile: 'a.jpg' },
    ],
    [
      'corners that are not records',
      { corners: { tr: 5, bl: { kind: 'text', text: 'Hi' }, xx: { kind: 'text' } } },
      { corners: { bl: { kind: 'text', text: 'Hi' } } },
    ],
    ['corners that are a list', { corners: [1] }, {}],
    // No stored look may make the output fetch a picture from a server.
    [
      'a server named for the picture, the video, the poster and the logo',
      {
        bgKind: 'image',
        image: WALL,
        video: 'https://example.org/sea.mp4',
        videoPoster: WALL,
        logoImage: WALL,
        bgFile: 'hill.jpg',
      },
      { bgKind: 'image', bgFile: 'hill.jpg' },
    ],
    [
      'a server named for a corner’s logo: the corner stays, without it',
      { corners: { tl: { kind: 'image', image: WALL, size: 12 }, br: { kind: 'image', image: PNG } } },
      { corners: { tl: { kind: 'image', size: 12 }, br: { kind: 'image', image: PNG } } },
    ],
    [
      'an earlier run’s relay address becomes the name its address is rebuilt from',
      { bgKind: 'video', video: 'http://127.0.0.1:40999/old/home/ann/.local/share/orvane/backgrounds/sea.mp4' },
      { bgKind: 'video', video: 'backgrounds/sea.mp4' },
    ],
    [
      'what the Look page stores stays',
      {
        image: 'backgrounds/hill.jpg',
        logoImage: PNG,
        videoPoster: STILL,
        corners: { tr: { kind: 'text', text: 'Hi' } },
      },
      {
        image: 'backgrounds/hill.jpg',
        logoImage: PNG,
        videoPoster: STILL,
        corners: { tr: { kind: 'text', text: 'Hi' } },
      },
    ],
  ])('%s', (_, stored, want) => {
    expect(readStoredLook(stored)).toEqual(want);
    // Laid over the default, every field has the default's type.
    const look = mergeLook(readStoredLook(stored));
    for (const [k, v] of Object.entries(defaultLook)) expect(typeof look[k as keyof typeof look]).toBe(typeof v);
  });
});

describe('cornersOf', () => {
  it.each([
    ['no look', undefined, { tr: { kind: 'text', text: 'OSTREL CHURCH' } }],
    ['no corners, no church name', {}, { tr: { kind: 'text', text: 'OSTREL CHURCH' } }],
    ['blank church name', { churchName: '   ' }, { tr: { kind: 'text', text: 'OSTREL CHURCH' } }],
    ['church name trimmed', { churchName: '  Grace Chapel ' }, { tr: { kind: 'text', text: 'Grace Chapel' } }],
    ['empty corners object', { churchName: 'Grace', corners: {} }, {}],
    ['own corners', { corners: { bl: { kind: 'none' } } }, { bl: { kind: 'none' } }],
  ])('%s', (_, look, want) => expect(cornersOf(look)).toEqual(want));
});

describe('cornerDraws', () => {
  it('draws in tl, tr, bl, br order, sizes from the corner settings, nothing for empty corners', () => {
    const draws = cornerDraws({
      corners: {
        br: { kind: 'image', image: 'data:image/png;base64,AA', size: 12 },
        tr: { kind: 'text', text: '   ' },
        bl: { kind: 'image' },
        tl: { kind: 'text', text: 'Welcome', size: 150 },
      },
    });
    expect(draws).toEqual([
      { key: 'tl', kind: 'text', text: 'Welcome', em: 1.8 },
      { key: 'br', kind: 'image', image: 'data:image/png;base64,AA', heightCqh: 12 },
    ]);
    expect(cornerDraws({ corners: { tr: { kind: 'image', image: 'x' } } })[0]).toMatchObject({ heightCqh: 9 });
    expect(cornerDraws(null)).toEqual([{ key: 'tr', kind: 'text', text: 'OSTREL CHURCH', em: 1.2 }]);
  });
});

describe('background', () => {
  it.each([
    ['no look', null, false, undefined, {}],
    ['gradient', { bgKind: 'gradient', gradient: 'red', overlay: 0.5 }, false, 'red', {}],
    [
      'image without picture',
      { bgKind: 'image', image: '', gradient: 'blue', overlay: 0.3 },
      false,
      'blue',
      { dim: 0.3 },
    ],
    [
      'image',
      { bgKind: 'image', image: 'http://127.0.0.1:1/a "b".png', overlay: 0 },
      false,
      'center / cover no-repeat url("http://127.0.0.1:1/a %22b%22.png")',
      {},
    ],
    [
      'video',
      { bgKind: 'video', video: 'v.mp4', videoPoster: 'p.jpg', overlay: 0.45 },
      false,
      '#000',
      { video: 'v.mp4', dim: 0.45 },
    ],
    [
      'video, still',
      { bgKind: 'video', video: 'v.mp4', videoPoster: 'p.jpg', overlay: 0.45 },
      true,
      '#000',
      { poster: 'p.jpg', dim: 0.45 },
    ],
    ['video without gradient field', { bgKind: 'video', overlay: 0 }, true, '#000', {}],
    ['unknown kind', { bgKind: 'plasma' }, false, DEFAULT_GRADIENT, {}],
    // What is drawn passes the gradient grammar wherever the look came from.
    [
      'a gradient that fetches a picture',
      { bgKind: 'gradient', gradient: 'linear-gradient(red, blue), -webkit-image-set("http://127.0.0.1:9/a.png" 1x)' },
      false,
      DEFAULT_GRADIENT,
      {},
    ],
    [
      'a cross-fade',
      { bgKind: 'image', image: '', gradient: '-webkit-cross-fade(url(a.png), url(b.png), 50%)' },
      false,
      DEFAULT_GRADIENT,
      {},
    ],
  ])('%s', (_, look, still, box, layers) => {
    expect(boxBackground(look)).toBe(box);
    expect(backgroundLayers(look, still)).toEqual(layers);
  });
});
