import { afterEach, describe, expect, it, vi } from 'vitest';
import { setAutoplayBlockedHandler } from './autoplay';
import { BackgroundLoop, coverSource, type LoopFader, type LoopPlayer, type LoopTimers } from './loop';

// A media element as far as the loop sees it: play() starts it unless the web view blocks it.
class FakePlayer implements LoopPlayer {
  paused = true;
  ended = false;
  currentTime = 0;
  plays = 0;
  blocked = false;
  style = { opacity: '', transition: '', zIndex: '' };
  constructor(public duration: number) {}
  play() {
    this.plays++;
    if (this.blocked) return Promise.reject(Object.assign(new Error('no'), { name: 'NotAllowedError' }));
    this.paused = false;
    this.ended = false;
    return Promise.resolve();
  }
  pause() {
    this.paused = true;
  }
}

// Timers run by hand: tick() is one 100 ms check, elapse(ms) fires due one-shot timers.
function clock() {
  let now = 0;
  let check: (() => void) | null = null;
  const pending: { at: number; fn: () => void }[] = [];
  const timers: LoopTimers = {
    every: (_ms, fn) => {
      check = fn;
      return () => (check = null);
    },
    after: (ms, fn) => {
      const t = { at: now + ms, fn };
      pending.push(t);
      return () => pending.splice(pending.indexOf(t), 1);
    },
  };
  const elapse = (ms: number) => {
    now += ms;
    for (const t of pending.filter((p) => p.at <= now)) {
      pending.splice(pending.indexOf(t), 1);
      t.fn();
    }
  };
  return { timers, tick: () => check?.(), elapse, running: () => check !== null };
}

// A fader that records what it was asked to draw; `can` false stands for one without a canvas.
function fader(can: boolean) {
  const log: (LoopPlayer | 'end')[] = [];
  const f: LoopFader = {
    begin: (p) => {
      log.push(p);
      return can;
    },
    end: () => log.push('end'),
  };
  return { f, log, drawing: () => can && log.length > 0 && log[log.length - 1] !== 'end' };
}

function rig(duration: number, withFader: LoopFader | null = null) {
  const a = new FakePlayer(duration);
  const b = new FakePlayer(duration);
  const c = clock();
  const loop = new BackgroundLoop([a, b], c.timers, withFader);
  loop.start();
  return { a, b, loop, ...c };
}

afterEach(() => setAutoplayBlockedHandler(null));

describe('BackgroundLoop', () => {
  it('cross-fades a 3.1 s clip from 2.1 s on and swaps players 1,050 ms later', () => {
    const { a, b, loop, tick, elapse } = rig(3.1);
    expect([a.paused, b.paused, a.style.opacity, b.style.opacity]).toEqual([false, true, '1', '0']);
    a.currentTime = 2.0;
    tick();
    expect(loop.crossFading).toBe(false);
    a.currentTime = 2.1;
    b.currentTime = 1.7;
    tick();
    expect([loop.crossFading, b.paused, b.currentTime]).toEqual([true, false, 0]);
    // During the fade the ending player is left alone, even when it ends.
    a.ended = true;
    a.paused = true;
    tick();
    expect(a.plays).toBe(1);
    elapse(1049);
    expect(loop.activeIndex).toBe(0);
    elapse(1);
    expect([loop.activeIndex, loop.crossFading, a.paused, a.currentTime]).toEqual([1, false, true, 0]);
    // And the next seam goes back the other way.
    b.currentTime = 2.2;
    tick();
    expect([loop.crossFading, a.currentTime, a.paused]).toEqual([true, 0, false]);
  });

  // What lies behind the players must never show: at every seam, both ways, the incoming picture
  // fades in above the outgoing player, which stays opaque until it is covered and is then hidden
  // at once rather than faded out. With a fader the incoming player plays opaque beneath the
  // outgoing one while the fader draws it over both; without one it is raised and fades itself.
  describe.each([
    ['by the player', false],
    ['through the fader', true],
  ] as const)('a seam faded %s', (_, can) => {
    it.each([
      ['the first seam, a to b', 0],
      ['the second, b to a', 1],
      ['the third, a to b again', 2],
    ] as const)('brings the incoming picture in over the opaque outgoing player at %s', (_, before) => {
      const fade = fader(can);
      const { a, b, loop, tick, elapse } = rig(10, fade.f);
      const players = [a, b];
      const seam = () => {
        players[loop.activeIndex].currentTime = 9.05;
        tick();
      };
      for (let i = 0; i < before; i++) {
        seam();
        elapse(1050);
      }
      const from = loop.activeIndex;
      const to = 1 - from;
      const out = players[from];
      const inc = players[to];
      expect([out.style.opacity, inc.style.opacity, fade.drawing()]).toEqual(['1', '0', false]);
      seam();
      expect([loop.crossFading, inc.paused]).toEqual([true, false]);
      expect(fade.log[fade.log.length - 1]).toBe(inc);
      if (can) {
        expect(fade.drawing()).toBe(true);
        expect(Number(inc.style.zIndex)).toBeLessThan(Number(out.style.zIndex));
        expect([inc.style.opacity, inc.style.transition]).toEqual(['1', 'none']);
      } else {
        expect(Number(inc.style.zIndex)).toBeGreaterThan(Number(out.style.zIndex));
        expect([inc.style.opacity, inc.style.transition]).toEqual(['1', 'opacity 1000ms linear']);
      }
      expect(out.style.opacity).toBe('1');
      expect(out.style.transition).not.toMatch(/opacity/);
      elapse(1049);
      expect([out.style.opacity, out.paused, fade.drawing()]).toEqual(['1', false, can]);
      elapse(1);
      expect([out.style.opacity, out.style.transition, out.paused, out.currentTime]).toEqual(['0', 'none', true, 0]);
      expect([inc.style.opacity, inc.paused, loop.activeIndex, fade.drawing()]).toEqual(['1', false, to, false]);
    });
  });

  it('stops the fader with the loop', () => {
    const fade = fader(true);
    const { a, loop, tick } = rig(10, fade.f);
    a.currentTime = 9.05;
    tick();
    expect(fade.drawing()).toBe(true);
    loop.stop();
    expect(fade.drawing()).toBe(false);
  });

  it.each([
    ['the same shape', [1920, 1080, 960, 540], [0, 0, 1920, 1080]],
    ['a wider picture loses its sides', [2000, 1000, 1600, 1000], [200, 0, 1600, 1000]],
    ['a taller picture loses its top and bottom', [1000, 1000, 1600, 900], [0, 218.75, 1000, 562.5]],
    ['a small picture is enlarged', [640, 480, 1280, 720], [0, 60, 640, 360]],
  ] as const)('draws what object-fit: cover shows: %s', (_, [vw, vh, w, h], want) => {
    expect(coverSource(vw, vh, w, h)).toEqual(want);
  });

  it('restarts a clip of exactly 3 s at its end without a cross-fade', () => {
    const { a, b, loop, tick } = rig(3.0);
    a.currentTime = 2.5;
    tick();
    expect(loop.crossFading).toBe(false);
    a.currentTime = 3.0;
    a.ended = true;
    tick();
    expect([a.currentTime, a.paused, b.paused, loop.activeIndex]).toEqual([0, false, true, 0]);
  });

  it('waits for a known duration before fading', () => {
    const { a, loop, tick } = rig(NaN);
    a.currentTime = 100;
    tick();
    expect(loop.crossFading).toBe(false);
    a.duration = Infinity;
    tick();
    expect(loop.crossFading).toBe(false);
  });

  it('reports a blocked start, restarts the paused player on every check, and "orvane-play" primes the standby', async () => {
    const blocked = vi.fn();
    setAutoplayBlockedHandler(blocked);
    const a = new FakePlayer(10);
    const b = new FakePlayer(10);
    a.blocked = true;
    const c = clock();
    const loop = new BackgroundLoop([a, b], c.timers);
    loop.start();
    await Promise.resolve();
    expect(blocked).toHaveBeenCalledTimes(1);
    c.tick();
    await Promise.resolve();
    expect(blocked).toHaveBeenCalledTimes(2);
    // The core raises "orvane-play" once the page may play.
    a.blocked = false;
    loop.replay();
    await Promise.resolve();
    await Promise.resolve();
    expect(a.paused).toBe(false);
    expect(b.plays).toBe(1);
    expect(b.paused).toBe(true);
  });

  it('drops refusals other than NotAllowedError and stops its timer', async () => {
    const blocked = vi.fn();
    setAutoplayBlockedHandler(blocked);
    const a = new FakePlayer(10);
    a.play = () => Promise.reject(Object.assign(new Error('gone'), { name: 'AbortError' }));
    const c = clock();
    const loop = new BackgroundLoop([a, new FakePlayer(10)], c.timers);
    loop.start();
    await Promise.resolve();
    expect(blocked).not.toHaveBeenCalled();
    loop.stop();
    expect(c.running()).toBe(false);
  });
});
