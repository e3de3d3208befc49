import { describe, expect, it } from 'vitest';
import { defaultLook, mergeLook } from '../slides/look';
import { stockFixture } from './backgrounds/stock';
import {
  addedStatus,
  editedCorners,
  firstTab,
  LatestPick,
  lookToStore,
  namesToRebuild,
  newBackgrounds,
  pickGradient,
  pickOwn,
  pickStock,
  pictureSize,
  pureWhite,
  resetLook,
  shownLook,
  smallerSide,
  stockChosen,
  svgSize,
  withCorner,
  withOverlayPercent,
  withScalePercent,
  type Look,
} from './lookEdit';

const base = (o: Partial<Look> = {}): Look => ({ ...defaultLook, ...o });
const [photo] = stockFixture(1, 0, 'img.test');
const [video] = stockFixture(0, 1, 'img.test');
const RELAY = 'http://127.0.0.1:4321/t0k3n/home/u/.local/share/orvane/backgrounds/';

describe('background picks', () => {
  it('a stock photo over a video look keeps the video, switches the kind and raises the dimming only when lower', () => {
    const look = base({ bgKind: 'video', video: 'v-address', videoPoster: 'poster', overlay: 0.2 });
    const next = pickStock(look, photo, 'photo-address');
    expect(next).toMatchObject({
      bgKind: 'image',
      image: 'photo-address',
      video: 'v-address',
      videoPoster: 'poster',
      overlay: 0.4,
      bgId: photo.id,
      bgFile: `${photo.id}.jpg`,
    });
    expect(pickStock(base({ overlay: 0.7 }), photo, 'a').overlay).toBe(0.7);
  });

  it('a stock video sets its poster from the thumbnail at 1280 × 720 and its file as .mp4', () => {
    const next = pickStock(base({ image: 'img' }), video, 'video-address');
    expect(next).toMatchObject({ bgKind: 'video', image: 'img', video: 'video-address', bgFile: `${video.id}.mp4` });
    const poster = new URL(next.videoPoster!);
    expect([poster.searchParams.get('w'), poster.searchParams.get('h')]).toEqual(['1280', '720']);
  });

  it('an own picture clears the stock id and poster, so no stock tile stays ticked', () => {
    const stock = pickStock(base({ overlay: 0.1 }), video, 'v');
    const own = pickOwn(stock, { id: 'u1', kind: 'image', title: 'Mine', file: 'user-1.jpg' }, 'own-address');
    expect(own).toMatchObject({
      bgKind: 'image',
      image: 'own-address',
      video: 'v',
      overlay: 0.4,
      bgFile: 'user-1.jpg',
    });
    expect('bgId' in own || 'videoPoster' in own).toBe(false);
    expect(stockChosen(own, video)).toBe(false);
    expect(
      pickOwn(base({ overlay: 0.1 }), { id: 'u', kind: 'video', title: '', file: 'user-2.mp4' }, 'x').overlay,
    ).toBe(0.35);
  });

  it('a gradient changes only the background', () => {
    const look = base({ bgKind: 'image', image: 'x', overlay: 0.6, churchName: 'C' });
    expect(pickGradient(look, 'linear-gradient(red, blue)')).toEqual({
      ...look,
      bgKind: 'gradient',
      gradient: 'linear-gradient(red, blue)',
    });
  });

  it.each<[Partial<Look>, string]>([
    [{ bgKind: 'image', bgFile: 'user-5.png' }, 'my-photos'],
    [{ bgKind: 'video', bgFile: 'user-5.mp4' }, 'my-motion'],
    [{ bgKind: 'video', bgFile: 'pexels-video-1.mp4' }, 'motion'],
    [{ bgKind: 'gradient' }, 'photos'],
    [{ bgKind: 'image' }, 'photos'],
  ])('the first tab of %j is %s', (look, tab) => {
    expect(firstTab(base(look))).toBe(tab);
  });

  it('an add of which none is new reports 0 in the plural and picks nothing', () => {
    const list = [{ id: 'a' }, { id: 'b' }];
    expect(newBackgrounds(list, list)).toEqual([]);
    expect(addedStatus(0)).toBe('Added 0 backgrounds. They are kept on this computer.');
    expect(addedStatus(1)).toBe('Added 1 background. They are kept on this computer.');
    expect(newBackgrounds(list, [...list, { id: 'c' }, { id: 'd' }]).map((b) => b.id)).toEqual(['c', 'd']);
  });

  it('two picks with the first answer late: only the second changes the look', async () => {
    const picks = new LatestPick();
    let look = base();
    const answers: Record<string, (a: string) => void> = {};
    const pick = async (e: typeof photo) => {
      const ticket = picks.take();
      const address = await new Promise<string>((r) => (answers[e.id] = r));
      if (picks.isLatest(ticket)) look = pickStock(look, e, address);
    };
    const [p1, p2] = stockFixture(2, 0, 'img.test');
    const slow = pick(p1);
    const fast = pick(p2);
    answers[p2.id]('second');
    await fast;
    answers[p1.id]('first');
    await slow;
    expect(look).toMatchObject({ image: 'second', bgId: p2.id });
  });
});

describe('sliders, lettering and Reset', () => {
  it.each([
    [0, 0],
    [85, 0.85],
    [90, 0.85],
    [-3, 0],
    [45.4, 0.45],
  ])('dimming %d%% → %d', (pc, v) => {
    expect(withOverlayPercent(base(), pc).overlay).toBe(v);
  });

  it.each([
    [60, 0.6],
    [220, 2.2],
    [250, 2.2],
    [40, 0.6],
    [102, 1],
    [103, 1.05],
  ])('text size %d%% → %d', (pc, v) => {
    expect(withScalePercent(base(), pc).textScale).toBe(v);
  });

  it('shows Pure white only for exactly #ffffff', () => {
    expect(['#ffffff', '#FFFFFF', '#fff', '#f3ecdc'].map((c) => pureWhite(base({ textColor: c })))).toEqual([
      true,
      false,
      false,
      false,
    ]);
  });

  it('Reset replaces every field with the default look', () => {
    const r = resetLook();
    expect(r).toEqual({ ...defaultLook });
    expect(mergeLook({ textScale: undefined, overlay: 0.2 }).textScale).toBe(1);
  });
});

describe('corners', () => {
  it('editing one corner of a look without corners writes the default church-name corner too', () => {
    const look = base({ churchName: '  Grace Hall ' });
    expect(editedCorners(look).tr).toEqual({ kind: 'text', text: 'Grace Hall' });
    expect(editedCorners(look).bl).toEqual({ kind: 'none' });
    expect(withCorner(look, 'bl', { kind: 'image', image: 'data:image/png;base64,AA', size: 9 }).corners).toEqual({
      tr: { kind: 'text', text: 'Grace Hall' },
      bl: { kind: 'image', image: 'data:image/png;base64,AA', size: 9 },
    });
  });

  it('an empty map stays empty until a corner is edited', () => {
    expect(withCorner(base({ corners: {} }), 'tl', { kind: 'text', text: 'x' }).corners).toEqual({
      tl: { kind: 'text', text: 'x' },
    });
  });
});

describe('picture picker', () => {
  it.each([
    [4000, 1000, { w: 800, h: 200 }],
    [1000, 4000, { w: 200, h: 800 }],
    [640, 480, { w: 640, h: 480 }],
    [801, 3, { w: 800, h: 3 }],
    [3000, 1, { w: 800, h: 1 }],
    [0, 0, null],
    [NaN, 10, null],
  ])('%d × %d → %j', (w, h, size) => {
    expect(pictureSize(w, h)).toEqual(size);
  });

  it('shrinks the side by the square root of the overshoot until it is too small', () => {
    expect(smallerSide(800, 1_600_000, 400_000)).toBe(360);
    expect(smallerSide(100, 10_000_000, 400_000)).toBeNull();
  });
});

describe('storing the look', () => {
  it('keeps a background by its data-folder name, never by this run’s relay address', () => {
    const look = pickStock(base(), photo, `${RELAY}${photo.id}.jpg`);
    const stored = lookToStore(look);
    expect(stored.image).toBe(`backgrounds/${photo.id}.jpg`);
    expect(JSON.stringify(stored)).not.toContain('127.0.0.1');
    expect(namesToRebuild(stored)).toEqual([{ field: 'image', name: `backgrounds/${photo.id}.jpg` }]);
  });

  it('drops a relay address that names no file of the data folder, and leaves remote and data addresses', () => {
    const stored = lookToStore(
      base({ bgKind: 'video', video: 'http://127.0.0.1:9/x/tmp/clip.mp4', image: 'https://cdn.example/a.jpg' }),
    );
    expect(stored).toMatchObject({ video: '', image: 'https://cdn.example/a.jpg' });
  });

  it('shows the default background while the file is not rebuilt or is gone', () => {
    const stored = lookToStore(pickStock(base(), photo, `${RELAY}${photo.id}.jpg`));
    expect(shownLook(stored, new Set())).toMatchObject({ bgKind: 'gradient', gradient: defaultLook.gradient });
    const live = { ...stored, image: 'http://127.0.0.1:1/a/backgrounds/x.jpg' };
    expect(shownLook(live, new Set())).toBe(live);
    expect(shownLook(live, new Set([`${photo.id}.jpg`])).bgKind).toBe('gradient');
    expect(shownLook(base(), new Set(['anything']))).toEqual(base());
  });
});

describe('the size an SVG gives itself', () => {
  it.each([
    ['<svg xmlns="http://www.w3.org/2000/svg" width="120" height="40">', { w: 120, h: 40 }],
    ["<?xml version='1.0'?><svg width='64px' height='32px' viewBox='0 0 8 4'>", { w: 64, h: 32 }],
    ['<svg viewBox="0 0 300 100">', { w: 300, h: 100 }],
    ['<svg width="100%" height="100%" viewBox="0,0,30,10">', { w: 30, h: 10 }],
    ['<svg xmlns="http://www.w3.org/2000/svg"><circle r="4"/></svg>', null],
    ['<svg width="10em" height="3em">', null],
    ['<svg viewBox="0 0 0 10">', null],
    ['<svgx width="1" height="1">', null],
    ['not an svg', null],
  ])('%s → %j', (text, size) => {
    expect(svgSize(text)).toEqual(size);
  });
});
