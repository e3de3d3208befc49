import { describe, expect, it } from 'vitest';
import { columnsFor, gridWindow, UNMEASURED_CELLS } from './gridWindow';

// A grid 780 px wide of 180 px cells with 12 px gaps: 4 columns; rows 120 px high, 132 with the gap.
const box = { width: 780, minCell: 180, gap: 12, rowHeight: 120, viewTop: 0, viewHeight: 400 };

describe('the cells of a long grid that are drawn', () => {
  it.each([
    [755, 3],
    [756, 4],
    [100, 1],
    [0, 1],
  ])('%i px wide: %i columns', (width, columns) => {
    expect(columnsFor(width, 180, 12)).toBe(columns);
  });

  it.each([
    // At the top: rows 0 to 3 are in view (400 / 132), one more below.
    ['the top', 5000, 0, { first: 0, end: 20, padTop: 0, padBottom: (1250 - 5) * 132 }],
    // Scrolled to row 100: one row above it and one below what is in view.
    ['row 100', 5000, 100 * 132, { first: 99 * 4, end: 105 * 4, padTop: 99 * 132, padBottom: (1250 - 105) * 132 }],
    // At the end: the last row is partly filled.
    ['the end', 5001, 1251 * 132 - 400, { first: 1246 * 4, end: 5001, padTop: 1246 * 132, padBottom: 0 }],
    // The grid starts 300 px down its box: its first row is in view, and one more.
    ['above it', 5000, -300, { first: 0, end: 4 * 2, padTop: 0, padBottom: (1250 - 2) * 132 }],
    // Far below the grid: nothing is drawn and the padding keeps its height.
    ['below it', 8, 10000, { first: 8, end: 8, padTop: 2 * 132, padBottom: 0 }],
    ['a short item', 3, 0, { first: 0, end: 3, padTop: 0, padBottom: 0 }],
  ])('scrolled to %s', (_, count, viewTop, want) => {
    const w = gridWindow(count, { ...box, viewTop });
    expect(w).toEqual({ columns: 4, ...want });
    // The drawn rows and the padding always add up to the whole grid.
    const rows = Math.ceil(count / 4);
    expect(w.padTop + w.padBottom + (Math.ceil(w.end / 4) - w.first / 4) * 132).toBe(rows * 132);
  });

  it.each([
    ['not laid out', { width: 0 }],
    ['no cell measured yet', { rowHeight: 0 }],
    ['a box of no height', { viewHeight: 0 }],
  ])('%s: the first cells only, never all of a long item', (_, change) => {
    expect(gridWindow(5000, { ...box, ...change })).toMatchObject({ first: 0, end: UNMEASURED_CELLS, padTop: 0 });
  });
});
