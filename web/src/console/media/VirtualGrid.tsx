// A grid that draws only the rows near view: a library of thousands of items stays quick to open
// and to scroll, whatever its size. Columns are at least `minColumn` wide; every row is as high
// as a card (its 16:9 picture over `below` pixels of text and buttons).
import { useEffect, useLayoutEffect, useRef, useState, type ReactNode } from 'react';

const GAP = 12;
const OVERSCAN_ROWS = 2;

export function rowsToDraw(scrollTop: number, height: number, rowHeight: number, rows: number): [number, number] {
  const first = Math.max(0, Math.floor(scrollTop / rowHeight) - OVERSCAN_ROWS);
  const last = Math.min(rows, Math.ceil((scrollTop + height) / rowHeight) + OVERSCAN_ROWS);
  return [first, Math.max(first, last)];
}

export function VirtualGrid<T>(p: {
  items: readonly T[];
  keyOf: (item: T) => string;
  render: (item: T) => ReactNode;
  minColumn: number;
  below: number;
  testId: string;
  empty: ReactNode;
}) {
  const box = useRef<HTMLDivElement>(null);
  const [size, setSize] = useState({ width: 0, height: 0 });
  const [top, setTop] = useState(0);
  const frame = useRef(0);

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

  const columns = Math.max(1, Math.floor((size.width + GAP) / (p.minColumn + GAP)));
  const colWidth = size.width > 0 ? (size.width - GAP * (columns - 1)) / columns : p.minColumn;
  const rowHeight = Math.round((colWidth * 9) / 16 + p.below) + GAP;
  const rows = Math.ceil(p.items.length / columns);
  // Before the box is measured, a screenful is drawn.
  const [first, last] = size.height > 0 ? rowsToDraw(top, size.height, rowHeight, rows) : [0, Math.min(rows, 4)];
  const shown = p.items.slice(first * columns, last * columns);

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
      {p.items.length === 0 ? (
        p.empty
      ) : (
        <div style={{ height: rows * rowHeight - GAP, position: 'relative' }}>
          <div
            className="grid"
            style={{
              gap: GAP,
              gridTemplateColumns: `repeat(${columns}, minmax(0, 1fr))`,
              gridAutoRows: rowHeight - GAP,
              position: 'absolute',
              inset: 0,
              top: first * rowHeight,
              bottom: 'auto',
            }}
          >
            {shown.map((item) => (
              <div key={p.keyOf(item)} className="min-h-0">
                {p.render(item)}
              </div>
            ))}
          </div>
        </div>
      )}
    </div>
  );
}
