import { describe, expect, it } from 'vitest';
import type { MediaItem } from '../../bridge';
import { KEYS, Prefs } from '../../lib/storage';
import { RoomAudio, type AudioLike, type Timers } from './roomAudio';
import { memoryStore } from '../../testing/memoryStore';

class FakeAudio implements AudioLike {
  src = '';
  loop = false;
  volume = 1;
  paused = true;
  currentTime = 0;
  duration = NaN;
  loads = 0;
  refuse: Error | null = null;
  private listeners = new Map<string, (() => void)[]>();
  async play() {
    if (this.refuse) throw this.refuse;
    this.paused = false;
    this.fire('play');
  }
  pause() {
    if (!this.paused) {
      this.paused = true;
      this.fire('pause');
    }
  }
  load() {
    this.loads++;
  }
  removeAttribute(name: string) {
    if (name === 'src') this.src = '';
  }
  addEventListener(type: string, l: () => void) {
    this.listeners.set(type, [...(this.listeners.get(type) ?? []), l]);
  }
  fire(type: string) {
    for (const l of this.listeners.get(type) ?? []) l();
  }
}

// A clock that runs interval callbacks when told to advance.
class FakeTimers implements Timers {
  private next = 1;
  private readonly running = new Map<number, { fn: () => void; ms: number; at: number }>();
  now = 0;
  setInterval(fn: () => void, ms: number) {
    const id = this.next++;
    this.running.set(id, { fn, ms, at: this.now + ms });
    return id;
  }
  clearInterval(h: unknown) {
    this.running.delete(h as number);
  }
  advance(ms: number) {
    const end = this.now + ms;
    for (;;) {
      const due = [...this.running.entries()].filter(([, t]) => t.at <= end).sort((a, b) => a[1].at - b[1].at)[0];
      if (!due) break;
      const [, t] = due;
      this.now = t.at;
      t.at += t.ms;
      t.fn();
    }
    this.now = end;
  }
  get count() {
    return this.running.size;
  }
}

const item = (id: string, title = id): MediaItem => ({
  id,
  title,
  folder: 'song-audio',
  kind: 'audio',
  file: `${id}.wav`,
  duration_s: 30,
  youtube_id: null,
  channel: null,
  source_url: null,
  added: 1,
  path: `/data/media/song-audio/${id}.wav`,
});

function rig(stored?: string) {
  const store = memoryStore();
  if (stored !== undefined) store.data.set(KEYS.audioVolume, stored);
  const el = new FakeAudio();
  const timers = new FakeTimers();
  const status: string[] = [];
  const failed: string[] = [];
  const player = new RoomAudio({
    element: el,
    prefs: new Prefs(() => store),
    address: (p) => `relay:${p}`,
    setStatus: (s) => status.push(s),
    failed: (i) => failed.push(i.id),
    timers,
  });
  return { el, timers, status, failed, player, store };
}

describe('room audio player', () => {
  it('a fade from 0.8 over 4 s lowers the element 0.01 every 50 ms, stops after 80 steps and leaves the operator’s volume', async () => {
    const r = rig('0.8');
    await r.player.play(item('a'));
    expect(r.el.volume).toBe(0.8);
    r.player.fadeOut(4);
    r.timers.advance(50);
    expect(r.el.volume).toBeCloseTo(0.79, 10);
    r.timers.advance(79 * 50 - 1);
    expect(r.player.current()?.id).toBe('a');
    r.timers.advance(1);
    expect(r.player.current()).toBeNull();
    expect(r.timers.count).toBe(0);
    // The stored and shown volume are the operator's; the element is back at it for the next track.
    expect(r.store.data.get(KEYS.audioVolume)).toBe('0.8');
    expect(r.player.state.get().volume).toBe(0.8);
    await r.player.play(item('b'));
    expect(r.el.volume).toBe(0.8);
  });

  it('fadeOut(0) stops after one step; with nothing playing it stops at once', async () => {
    const r = rig();
    await r.player.play(item('a'));
    r.player.fadeOut(0);
    r.timers.advance(49);
    expect(r.player.current()).not.toBeNull();
    r.timers.advance(1);
    expect(r.player.current()).toBeNull();
    await r.player.play(item('a'));
    r.el.pause();
    r.player.fadeOut(4);
    expect(r.player.current()).toBeNull();
    expect(r.timers.count).toBe(0);
  });

  it('playing the item already playing during a fade cancels it and restores the volume, without restarting', async () => {
    const r = rig('0.5');
    await r.player.play(item('a'));
    r.el.currentTime = 12;
    r.player.fadeOut(2);
    r.timers.advance(500);
    expect(r.el.volume).toBeLessThan(0.5);
    await r.player.play(item('a'));
    expect(r.el.volume).toBe(0.5);
    expect(r.el.currentTime).toBe(12);
    r.timers.advance(5000);
    expect(r.player.current()?.id).toBe('a');
  });

  it('a new item cancels the fade; the bar’s play/pause restores the volume', async () => {
    const r = rig('0.6');
    await r.player.play(item('a'));
    r.player.fadeOut(4);
    r.timers.advance(1000);
    await r.player.play(item('b'), { loop: true });
    expect([r.el.volume, r.el.loop, r.el.src]).toEqual([0.6, true, 'relay:/data/media/song-audio/b.wav']);
    r.player.fadeOut(4);
    r.timers.advance(1000);
    r.player.toggle();
    expect(r.el.volume).toBe(0.6);
    expect(r.el.paused).toBe(true);
    r.timers.advance(10_000);
    expect(r.player.current()?.id).toBe('b');
  });

  it('mutes the element only, stores every volume change, and reads a bad stored volume as 0.8', async () => {
    const r = rig('loud');
    expect(r.player.state.get().volume).toBe(0.8);
    await r.player.play(item('a'));
    r.player.setMuted(true);
    expect(r.el.volume).toBe(0);
    r.player.setVolume(0.3);
    expect([r.el.volume, r.store.data.get(KEYS.audioVolume)]).toEqual([0, '0.3']);
    r.player.setMuted(false);
    expect(r.el.volume).toBe(0.3);
  });

  it('stop unloads the element; a refused start says why; a track end shows as paused', async () => {
    const r = rig();
    await r.player.play(item('a', 'Hymn'));
    expect(r.status.at(-1)).toBe('Playing Hymn');
    r.el.paused = true;
    r.el.fire('ended');
    expect(r.player.state.get()).toMatchObject({ playing: false, item: { id: 'a' } });
    r.player.stop();
    expect([r.el.src, r.el.loads, r.player.current()]).toEqual(['', 1, null]);
    r.el.refuse = new Error('NotAllowedError');
    await r.player.play(item('b', 'Psalm'));
    expect(r.status.at(-1)).toBe('Could not play Psalm: NotAllowedError');
    // Told once, for the item that would not start (its file may be gone).
    expect(r.failed).toEqual(['b']);
  });
});
