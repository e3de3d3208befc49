// A grid that draws only the rows near view: a library of thousands of items stays quick to open
// and to scroll, whatever its size. Columns are at least `minColumn` wide; every row is as high
// as a card (its 16:9 picture over `below` pixels of text and buttons).
//
// For the keyboard the grid is one stop: one card is in the tab order (the one last moved to or
// clicked), the arrows move between cards by rows and columns, Home and End to the ends of the
// row, Ctrl+Home and Ctrl+End to the first and last card, Enter and Space do the card's main
// action. The buttons of that one card follow it in the tab order; the other cards' are reached
// by moving to their card. Its row is always drawn, so the card keeps the focus, and the grid its
// tab stop, while it is scrolled out of view.
import { useEffect, useLayoutEffect, useRef, useState, type KeyboardEvent, type ReactNode } from 'react';

const GAP = 12;
// Room around the cards for the focused card's outline, which the scrolling box would clip.
const PAD = 4;
const OVERSCAN_ROWS = 2;

export function rowsToDraw(scrollTop: number, height: number, rowHeight: number, rows: number): [number, number] {
  const first = Math.max(0, Math.floor(scrollTop / rowHeight) - OVERSCAN_ROWS);
  const last = Math.min(rows, Math.ceil((scrollTop + height) / rowHeight) + OVERSCAN_ROWS);
  return [first, Math.max(first, last)];
}

// The card a key moves to from card `at` of `count` laid out in `columns`; null when the key is
// not one the grid moves with. At an edge the card stays where it is.
export function gridStep(key: string, ctrl: boolean, at: number, count: number, columns: number): number | null {
  const last = count - 1;
  const rowStart = at - (at % columns);
  switch (key) {
    case 'ArrowRight':
      return Math.min(last, at + 1);
    case 'ArrowLeft':
      return Math.max(0, at - 1);
    case 'ArrowDown':
      // From above a shorter last row, down goes to its last card.
      return rowStart + columns <= last ? Math.min(last, at + columns) : at;
    case 'ArrowUp':
      return at - columns >= 0 ? at - columns : at;
    case 'Home':
      return ctrl ? 0 : rowStart;
    case 'End':
      return ctrl ? last : Math.min(last, rowStart + columns - 1);
    default:
      return null;
  }
}

export function VirtualGrid<T>(p: {
  items: readonly T[];
  keyOf: (item: T) => string;
  // `active`: this card is the grid's tab stop; only its buttons are in the tab order.
  render: (item: T, active: boolean) => ReactNode;
  // Enter or Space on a card.
  activate: (item: T) => void;
  minColumn: number;
  below: number;
  testId: string;
  label: string;
  empty: ReactNode;
}) {
  const box = useRef<HTMLDivElement>(null);
  const [size, setSize] = useState({ width: 0, height: 0 });
  const [top, setTop] = useState(0);
  const frame = useRef(0);
  const [activeKey, setActiveKey] = useState<string | null>(null);
  // Where the tab stop stood, for when its card leaves the list: the card now in its place takes it.
  const lastAt = useRef(0);
  const focusNext = useRef(false);

  useLayoutEffect(() => {
    const el = box.current;
    if (!el) return;
    const measure = () => setSize({ width: el.clientWidth, height: el.clientHeight });
    measure();
    if (typeof ResizeObserver === 'undefined') return;
    const o = new ResizeObserver(measure);
    o.observe(el);
    return () => o.disconnect();
  }, []);
  useEffect(() => () => cancelAnimationFrame(frame.current), []);

  const count = p.items.length;
  const found = activeKey === null ? -1 : p.items.findIndex((i) => p.keyOf(i) === activeKey);
  const at = found >= 0 ? found : Math.min(lastAt.current, Math.max(0, count - 1));
  lastAt.current = at;
  const activeItemKey = count > 0 ? p.keyOf(p.items[at]) : null;

  // A card moved to with a key takes the focus once it is drawn, and is scrolled into view.
  useLayoutEffect(() => {
    if (!focusNext.current || activeItemKey === null) return;
    focusNext.current = false;
    const cells = box.current?.querySelectorAll<HTMLElement>('[data-grid-key]') ?? [];
    const cell = Array.from(cells).find((el) => el.dataset.gridKey === activeItemKey);
    cell?.focus({ preventScroll: true });
    cell?.scrollIntoView?.({ block: 'nearest' });
  });

  const width = Math.max(0, size.width - 2 * PAD);
  const columns = Math.max(1, Math.floor((width + GAP) / (p.minColumn + GAP)));
  const colWidth = width > 0 ? (width - GAP * (columns - 1)) / columns : p.minColumn;
  const rowHeight = Math.round((colWidth * 9) / 16 + p.below) + GAP;
  const rows = Math.ceil(count / columns);
  // Before the box is measured, a screenful is drawn.
  const [first, last] = size.height > 0 ? rowsToDraw(top, size.height, rowHeight, rows) : [0, Math.min(rows, 4)];
  const drawn: number[] = [];
  for (let r = first; r < last; r++) drawn.push(r);
  const activeRow = Math.floor(at / columns);
  if (count > 0 && (activeRow < first || activeRow >= last)) drawn.push(activeRow);

  const onKeyDown = (e: KeyboardEvent<HTMLDivElement>) => {
    // Keys on the card itself; its buttons keep theirs.
    const cell = (e.target as HTMLElement).closest('[role="gridcell"]');
    if (cell !== e.target || e.altKey || e.metaKey || count === 0) return;
    if (e.key === 'Enter' || e.key === ' ') {
      e.preventDefault();
      p.activate(p.items[at]);
      return;
    }
    const to = gridStep(e.key, e.ctrlKey, at, count, columns);
    if (to === null) return;
    // Handled here, also at an edge: an arrow on a card never moves the screen.
    e.preventDefault();
    focusNext.current = true;
    setActiveKey(p.keyOf(p.items[to]));
  };

  return (
    <div
      ref={box}
      className="min-h-0 flex-1 overflow-y-auto"
      data-testid={p.testId}
      onScroll={(e) => {
        const t = e.currentTarget.scrollTop;
        cancelAnimationFrame(frame.current);
        frame.current = requestAnimationFrame(() => setTop(t));
      }}
    >
      {count === 0 ? (
        p.empty
      ) : (
        <div
          role="grid"
          aria-label={p.label}
          aria-rowcount={rows}
          aria-colcount={columns}
          style={{ height: rows * rowHeight - GAP + 2 * PAD, position: 'relative' }}
          onKeyDown={onKeyDown}
          // A card clicked, or a button of it, becomes the tab stop.
          onFocus={(e) => {
            const key = (e.target as HTMLElement).closest<HTMLElement>('[role="gridcell"]')?.dataset.gridKey;
            if (key !== undefined && key !== activeItemKey) setActiveKey(key);
          }}
        >
          {drawn.map((r) => (
            <div
              key={r}
              role="row"
              aria-rowindex={r + 1}
              className="grid"
              style={{
                gap: GAP,
                gridTemplateColumns: `repeat(${columns}, minmax(0, 1fr))`,
                position: 'absolute',
                left: PAD,
                right: PAD,
                top: PAD + r * rowHeight,
                height: rowHeight - GAP,
              }}
            >
              {p.items.slice(r * columns, (r + 1) * columns).map((item, c) => {
                const key = p.keyOf(item);
                const active = key === activeItemKey;
                return (
                  <div
                    key={key}
                    role="gridcell"
                    aria-colindex={c + 1}
                    tabIndex={active ? 0 : -1}
                    data-grid-key={key}
                    className="min-h-0 scroll-m-1 rounded-md focus-visible:outline-3 focus-visible:outline-offset-1 focus-visible:outline-primary"
                  >
                    {p.render(item, active)}
                  </div>
                );
              })}
            </div>
          ))}
        </div>
      )}
    </div>
  );
}
