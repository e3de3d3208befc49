import { describe, expect, it, vi } from 'vitest';
import { defaultLook } from '../../slides/look';
import { KEYS, Prefs, type KeyValueStore } from '../../lib/storage';
import type { Look } from '../../lib/lookEdit';
import { LookStore, SAVE_FAILED } from './store';

function memory(quota = Infinity): KeyValueStore & { data: Map<string, string> } {
  const data = new Map<string, string>();
  return {
    data,
    getItem: (k) => data.get(k) ?? null,
    setItem: (k, v) => {
      const used = [...data.entries()].filter(([key]) => key !== k).reduce((n, [a, b]) => n + a.length + b.length, 0);
      if (used + k.length + v.length > quota) throw new DOMException('full', 'QuotaExceededError');
      data.set(k, v);
    },
    removeItem: (k) => void data.delete(k),
  };
}

function rig(o: { stored?: unknown; quota?: number; paths?: Record<string, string> } = {}) {
  const kv = memory(o.quota);
  if (o.stored !== undefined) kv.data.set(KEYS.outputTheme, JSON.stringify(o.stored));
  const sent: Look[] = [];
  const warnings: string[] = [];
  const cleared = vi.fn();
  const call = vi.fn(async (_cmd: 'media_path', args: { rel: string }) => {
    const p = o.paths?.[args.rel];
    if (!p) throw `${args.rel} is not on this computer`;
    return p;
  });
  const store = new LookStore({
    prefs: new Prefs(() => kv),
    call,
    send: (l) => sent.push(l),
    saveFailed: (t) => warnings.push(t),
    saved: cleared,
  });
  return { kv, sent, warnings, cleared, store, call };
}

describe('the look’s one owner', () => {
  it('lays the stored look over the default; an unreadable one gives the default', () => {
    expect(rig({ stored: { overlay: 0.2 } }).store.saved()).toEqual({ ...defaultLook, overlay: 0.2 });
    const bad = rig();
    bad.kv.data.set(KEYS.outputTheme, '{not json');
    expect(
      new LookStore({
        prefs: new Prefs(() => bad.kv),
        call: bad.call,
        send: () => undefined,
        saveFailed: () => undefined,
      }).saved(),
    ).toEqual(defaultLook);
  });

  it('a saved change keeps the service item’s own background on the output', () => {
    const r = rig();
    r.store.setOverride({ bgKind: 'image', image: 'https://item/bg.jpg' });
    r.store.setSaved({ ...r.store.saved(), textScale: 1.3 });
    expect(r.sent.at(-1)).toMatchObject({ bgKind: 'image', image: 'https://item/bg.jpg', textScale: 1.3 });
    // The stored look is the operator's own, without the item's background.
    expect(JSON.parse(r.kv.data.get(KEYS.outputTheme)!)).toMatchObject({ bgKind: 'gradient', textScale: 1.3 });
    r.store.clearOverride();
    expect(r.sent.at(-1)).toMatchObject({ bgKind: 'gradient', textScale: 1.3 });
  });

  it('stores a stock background by its name and rebuilds its address at the next start', async () => {
    const r = rig({ paths: { 'backgrounds/pexels-photo-1.jpg': '/data/backgrounds/pexels-photo-1.jpg' } });
    r.store.setSaved({
      ...r.store.saved(),
      bgKind: 'image',
      image: 'http://127.0.0.1:5000/k3y/data/backgrounds/pexels-photo-1.jpg',
      bgFile: 'pexels-photo-1.jpg',
      bgId: 'pexels-photo-1',
    });
    const stored = r.kv.data.get(KEYS.outputTheme)!;
    expect(stored).not.toContain('127.0.0.1');
    const next = new LookStore({
      prefs: new Prefs(() => r.kv),
      call: r.call,
      send: (l) => r.sent.push(l),
      saveFailed: () => undefined,
    });
    // Until the address is known the output shows the default background, never a dead address.
    expect(next.effective().bgKind).toBe('gradient');
    await next.restore();
    expect(next.effective()).toMatchObject({
      bgKind: 'image',
      image: 'asset://localhost/data/backgrounds/pexels-photo-1.jpg',
    });
    expect(r.sent.at(-1)?.image).toBe('asset://localhost/data/backgrounds/pexels-photo-1.jpg');
  });

  it('held while a page loads, the output gets the whole look once and never the half-made one', async () => {
    const r = rig({
      stored: { bgKind: 'image', image: 'backgrounds/user-3.jpg', bgFile: 'user-3.jpg' },
      paths: { 'backgrounds/user-3.jpg': '/data/backgrounds/user-3.jpg' },
    });
    r.store.hold();
    await r.store.restore();
    // The running service item's own picture, restored with the service's place.
    r.store.setOverride({ bgKind: 'image', image: 'asset://localhost/data/backgrounds/item.jpg' });
    expect(r.sent).toEqual([]);
    r.store.release();
    r.store.release();
    expect(r.sent).toEqual([expect.objectContaining({ image: 'asset://localhost/data/backgrounds/item.jpg' })]);
    r.store.clearOverride();
    expect(r.sent.map((l) => l.image)).toEqual([
      'asset://localhost/data/backgrounds/item.jpg',
      'asset://localhost/data/backgrounds/user-3.jpg',
    ]);
  });

  it('a background whose file is gone shows the default background and stays in the saved look', async () => {
    const r = rig({ stored: { bgKind: 'image', image: 'backgrounds/user-9.png', bgFile: 'user-9.png' } });
    await r.store.restore();
    expect(r.store.effective()).toMatchObject({ bgKind: 'gradient', gradient: defaultLook.gradient });
    expect(r.store.saved()).toMatchObject({ bgKind: 'image', bgFile: 'user-9.png' });
    // Removed while in use: the same.
    const s = rig();
    s.store.setSaved({
      ...s.store.saved(),
      bgKind: 'video',
      video: 'http://127.0.0.1:1/x/data/backgrounds/user-2.mp4',
      bgFile: 'user-2.mp4',
    });
    s.store.markMissing('user-2.mp4');
    expect(s.sent.at(-1)?.bgKind).toBe('gradient');
    expect(s.store.saved().bgFile).toBe('user-2.mp4');
    // Another change of the look leaves it removed; choosing the file again brings it back.
    s.store.setSaved({ ...s.store.saved(), overlay: 0.6 });
    expect(s.store.effective()).toMatchObject({ bgKind: 'gradient', overlay: 0.6 });
    s.store.setSaved({ ...s.store.saved(), video: 'http://127.0.0.1:1/y/data/backgrounds/user-2.mp4' });
    expect(s.store.effective().bgKind).toBe('video');
  });

  it('a save that does not fit is a warning said once, cleared when saving works again', () => {
    const r = rig({ quota: 2000 });
    const big = 'data:image/png;base64,' + 'A'.repeat(3000);
    r.store.setSaved({ ...r.store.saved(), logoImage: big });
    r.store.setSaved({ ...r.store.saved(), overlay: 0.3 });
    expect(r.warnings).toEqual([SAVE_FAILED]);
    // The look stays in force for this run.
    expect(r.sent.at(-1)).toMatchObject({ logoImage: big, overlay: 0.3 });
    const next = { ...r.store.saved() };
    delete next.logoImage;
    r.store.setSaved(next);
    expect(r.cleared).toHaveBeenCalledTimes(1);
    expect(JSON.parse(r.kv.data.get(KEYS.outputTheme)!).overlay).toBe(0.3);
  });
});
