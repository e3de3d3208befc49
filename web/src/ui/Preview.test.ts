import { describe, expect, it } from 'vitest';
import { nextScale } from './Preview';

describe('text scale buttons', () => {
  it.each([
    [1, 0.1, 1.1],
    [0.6, -0.1, 0.6],
    [2.2, 0.1, 2.2],
    [1.05, 0.1, 1.2],
    [0.7000000001, -0.1, 0.6],
  ])('%s %s → %s', (from, step, to) => expect(nextScale(from, step)).toBe(to));
});
