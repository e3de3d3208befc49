import { describe, expect, it } from 'vitest';
import {
  healthBadge,
  idlePromptStep,
  initialHealth,
  levelPercent,
  nextShownLevel,
  onSttHealth,
  remainingText,
} from './health';

const NOW = 1_000_000;

describe('the health badge', () => {
  it.each([
    ['not listening', false, {}, 'IDLE'],
    ['alive 6,001 ms ago', true, { aliveAt: NOW - 6001, okAt: NOW - 6001 }, 'NOT TRANSCRIBING'],
    ['alive 6,000 ms ago', true, { aliveAt: NOW - 6000 }, 'LISTENING'],
    [
      'an error newer than the last good report',
      true,
      { aliveAt: NOW, error: 'decoder died', errorAt: NOW, okAt: NOW - 1 },
      'NOT TRANSCRIBING',
    ],
    [
      'an error older than the last good report, lag 3.4',
      true,
      { aliveAt: NOW, error: 'x', errorAt: NOW - 5, okAt: NOW, lag: 3.4 },
      'BEHIND 3 s',
    ],
    ['lag 3.0', true, { aliveAt: NOW, lag: 3.0 }, 'LISTENING'],
    ['lag 3.4', true, { aliveAt: NOW, lag: 3.4 }, 'BEHIND 3 s'],
  ])('%s', (_, listening, h, label) => {
    expect(healthBadge(listening, { ...initialHealth, ...h }, NOW).label).toBe(label);
  });

  it('says how long the engine has been silent, and what the error was', () => {
    expect(healthBadge(true, { ...initialHealth, aliveAt: NOW - 7400 }, NOW).detail).toBe(
      'The speech model has not answered for 7 s',
    );
    const h = onSttHealth(initialHealth, { lag_s: 0.5, error: 'decoder died' }, NOW);
    expect(h).toMatchObject({ aliveAt: NOW, errorAt: NOW, error: 'decoder died', okAt: 0 });
    expect(healthBadge(true, h, NOW).detail).toBe('decoder died');
    const ok = onSttHealth(h, { lag_s: 0.2, error: null }, NOW + 1);
    expect(healthBadge(true, ok, NOW + 1).label).toBe('LISTENING');
  });
});

describe('the input meter', () => {
  it('scales, caps and moves only on a change of 3', () => {
    expect(levelPercent(0.05)).toBe(45);
    expect(levelPercent(0.2)).toBe(100);
    expect(nextShownLevel(45, 0.0511, true)).toBe(45);
    expect(nextShownLevel(45, 0.0534, true)).toBe(48);
  });

  it.each([
    // [shown, level, listening, shown after]
    [92, 0.1, false, 0], // a level sent just before the engine heard of Stop
    [0, 0.1, false, 0],
    [2, 0, true, 0], // an input that ended reads 0, however close the last level was
    [92, 0, true, 0],
  ])('shown %s, level %s, listening %s: shows %s', (shown, level, listening, after) => {
    expect(nextShownLevel(shown, level, listening)).toBe(after);
  });
});

describe('"Still listening?"', () => {
  it('opens after an hour and stops five minutes later', () => {
    const H = 3_600_000;
    expect(idlePromptStep(0, null, H - 1)).toBeNull();
    expect(idlePromptStep(0, null, H)).toEqual({ open: H + 300_000 });
    expect(idlePromptStep(0, H + 300_000, H + 299_999)).toBeNull();
    expect(idlePromptStep(0, H + 300_000, H + 300_000)).toBe('stop');
    expect(remainingText(H + 300_000, H + 1)).toBe('5:00');
    expect(remainingText(H + 300_000, H + 1001)).toBe('4:59');
    expect(remainingText(0, 5)).toBe('0:00');
  });
});
