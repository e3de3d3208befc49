// Which cells of a long grid of equal cells (an item's slide thumbnails) are drawn: the rows in
// view and one row either side, with the rows above and below standing in as padding. A song or a
// chapter may have thousands of slides; the page draws what the operator can see, so the work of
// showing an item grows with the view, not with the item.

interface GridBox {
  // The grid's width and its cells' smallest width and gap, in CSS pixels.
  width: number;
  minCell: number;
  gap: number;
  // One row's height without the gap; 0 while no cell has been measured.
  rowHeight: number;
  // The part of the grid inside its scrolling box: from `viewTop` (0 at the grid's top edge),
  // `viewHeight` high.
  viewTop: number;
  viewHeight: number;
}

export interface GridWindow {
  columns: number;
  // Cells first to end (exclusive) are drawn.
  first: number;
  end: number;
  // Padding in pixels standing in for the rows not drawn.
  padTop: number;
  padBottom: number;
}

// Drawn before the grid is laid out (and where nothing is ever laid out, as in tests): enough to
// fill a view, never all of a long item.
export const UNMEASURED_CELLS = 24;
const OVERSCAN_ROWS = 1;

export function columnsFor(width: number, minCell: number, gap: number): number {
  if (!(width > 0) || !(minCell > 0)) return 1;
  return Math.max(1, Math.floor((width + gap) / (minCell + gap)));
}

export function gridWindow(count: number, box: GridBox): GridWindow {
  const columns = columnsFor(box.width, box.minCell, box.gap);
  const rows = Math.ceil(count / columns);
  if (!(box.width > 0) || !(box.rowHeight > 0) || !(box.viewHeight > 0))
    return { columns, first: 0, end: Math.min(count, UNMEASURED_CELLS), padTop: 0, padBottom: 0 };
  const stride = box.rowHeight + box.gap;
  const top = Math.max(0, box.viewTop);
  const firstRow = Math.min(rows, Math.max(0, Math.floor(top / stride) - OVERSCAN_ROWS));
  const endRow = Math.min(rows, Math.max(firstRow, Math.ceil((box.viewTop + box.viewHeight) / stride) + OVERSCAN_ROWS));
  return {
    columns,
    first: firstRow * columns,
    end: Math.min(count, endRow * columns),
    padTop: firstRow * stride,
    padBottom: (rows - endRow) * stride,
  };
}

export function sameWindow(a: GridWindow, b: GridWindow): boolean {
  return (
    a.columns === b.columns &&
    a.first === b.first &&
    a.end === b.end &&
    a.padTop === b.padTop &&
    a.padBottom === b.padBottom
  );
}
