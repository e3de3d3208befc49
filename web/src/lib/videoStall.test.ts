import { describe, expect, it } from 'vitest';
import { MAX_RESTARTS, STALL_CHECKS, freshStall, stallStep, type PlayerView, type StallState } from './videoStall';

const playing = (currentTime: number): PlayerView => ({ paused: false, ended: false, currentTime, shown: true });

// Runs the checks over a list of player views; returns after which checks a new player was asked for.
function run(views: PlayerView[], start: StallState = freshStall()): number[] {
  let s = start;
  const restarts: number[] = [];
  views.forEach((v, i) => {
    const r = stallStep(s, v);
    s = r.state;
    if (r.restart) restarts.push(i);
  });
  return restarts;
}

describe('a stalled video', () => {
  it.each([
    ['time that moves is never a stall', [0.2, 1.2, 2.2, 3.2, 4.2, 5.2].map(playing), []],
    ['three still checks ask for a new player', [0.004, 0.004, 0.004, 0.004].map(playing), [3]],
    ['a still check between moving ones starts the count again', [0, 0, 0, 1, 1, 1, 2].map(playing), []],
    [
      'a paused, ended or hidden video may stand still',
      [
        playing(1),
        { ...playing(1), paused: true },
        { ...playing(1), ended: true },
        { ...playing(1), shown: false },
        playing(1),
        playing(1),
      ],
      [],
    ],
    ['a seek back is progress, not a stall', [5, 5, 1, 1, 1].map(playing), []],
  ])('%s', (_, views, restarts) => {
    expect(run(views as PlayerView[])).toEqual(restarts);
  });

  it('asks for a new player at most a few times for one slide', () => {
    const views = Array.from({ length: STALL_CHECKS * (MAX_RESTARTS + 2) + 1 }, () => playing(0.004));
    expect(run(views)).toHaveLength(MAX_RESTARTS);
  });
});
