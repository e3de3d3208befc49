import { describe, expect, it } from 'vitest';
import { rowsToDraw } from './VirtualGrid';

describe('rows drawn', () => {
  it.each([
    // scrollTop, box height, row height, rows → first, last (two rows either side)
    [0, 600, 200, 1000, [0, 5]],
    [10_000, 600, 200, 1000, [48, 55]],
    [199_500, 600, 200, 1000, [995, 1000]],
    [0, 600, 200, 2, [0, 2]],
    [0, 600, 200, 0, [0, 0]],
  ])('scrolled %d in %d px, rows of %d, %d rows', (top, h, rh, rows, want) => {
    expect(rowsToDraw(top, h, rh, rows)).toEqual(want);
  });
});
