import { describe, expect, it } from 'vitest';
import { gridStep, rowsToDraw } from './VirtualGrid';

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

describe('the keys that move between cards', () => {
  // 11 cards in 4 columns: rows 0-3, 4-7 and a short last row 8-10.
  it.each([
    // key, ctrl, from → to
    ['ArrowRight', false, 3, 4],
    ['ArrowRight', false, 10, 10],
    ['ArrowLeft', false, 4, 3],
    ['ArrowLeft', false, 0, 0],
    ['ArrowDown', false, 1, 5],
    ['ArrowDown', false, 7, 10],
    ['ArrowDown', false, 9, 9],
    ['ArrowUp', false, 9, 5],
    ['ArrowUp', false, 2, 2],
    ['Home', false, 6, 4],
    ['End', false, 5, 7],
    ['End', false, 8, 10],
    ['Home', true, 9, 0],
    ['End', true, 1, 10],
    ['PageDown', false, 1, null],
    ['a', false, 1, null],
  ])('%s (ctrl %s) from card %d goes to %s', (key, ctrl, from, to) => {
    expect(gridStep(key, ctrl, from, 11, 4)).toBe(to);
  });

  it('one column moves by one card up and down', () => {
    expect([gridStep('ArrowDown', false, 0, 3, 1), gridStep('ArrowUp', false, 2, 3, 1)]).toEqual([1, 1]);
  });
});
