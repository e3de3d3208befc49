import { describe, expect, it } from 'vitest';
import { syncStep } from './sync';

const src = 'http://127.0.0.1:9/clip.mp4';

describe('syncStep', () => {
  it.each([
    ['ahead 0.36 s jumps and resets the rate', false, 10.36, 10, true, { seek: 10, rate: 1 }],
    ['behind 0.36 s jumps', false, 9.64, 10, true, { seek: 10, rate: 1 }],
    ['ahead 0.2 s runs slow', false, 10.2, 10, true, { rate: 0.96 }],
    ['behind 0.2 s runs fast', false, 9.8, 10, true, { rate: 1.04 }],
    ['0.03 s is settled', false, 10.03, 10, true, { rate: 1 }],
    ['0.35 s exactly adjusts, no jump', false, 10.35, 10, true, { rate: 0.96 }],
    ['paused console, small drift: rate untouched, player paused', false, 10.2, 10, false, { pause: true }],
    ['paused console, paused player', true, 10.2, 10, false, {}],
    ['paused console, big drift: jump', true, 12, 10, false, { seek: 10, rate: 1 }],
    ['console plays, player paused: start it', true, 10, 10, true, { play: true, rate: 1 }],
  ])('%s', (_, paused, currentTime, t, playing, want) => {
    expect(syncStep(src, { paused, currentTime }, { src, t, playing })).toEqual(want);
  });

  it('ignores another video and a time that is not a number', () => {
    expect(syncStep(src, { paused: true, currentTime: 0 }, { src: 'other.mp4', t: 5, playing: true })).toBeNull();
    expect(syncStep(src, { paused: true, currentTime: 0 }, { src, t: NaN, playing: true })).toBeNull();
  });
});
