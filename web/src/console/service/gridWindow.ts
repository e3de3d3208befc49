// The rows of the thumbnail grid that its scrolling box shows (lib/gridWindow.ts decides which):
// read from the layout when the box scrolls or it or anything in it changes size, and drawn again
// only when the window itself moves.
import { useLayoutEffect, useRef, useState } from 'react';
import { gridWindow, sameWindow, type GridWindow } from '../../lib/gridWindow';

// The grid's columns: "minmax(180px, 1fr)" with gap-3.
export const THUMB_MIN_WIDTH = 180;
export const THUMB_GAP = 12;

function scrollingParent(el: HTMLElement): HTMLElement | null {
  for (let p = el.parentElement; p; p = p.parentElement) {
    const y = getComputedStyle(p).overflowY;
    if (y === 'auto' || y === 'scroll') return p;
  }
  return null;
}

export function useGridWindow(count: number, minCell: number, gap: number) {
  const grid = useRef<HTMLDivElement>(null);
  const [win, setWin] = useState<GridWindow>(() =>
    gridWindow(count, { width: 0, minCell, gap, rowHeight: 0, viewTop: 0, viewHeight: 0 }),
  );
  // The latest count for the listeners, which outlive a render.
  const counted = useRef(count);
  counted.current = count;
  const measure = useRef<() => void>(() => undefined);

  useLayoutEffect(() => {
    const g = grid.current;
    if (!g) return;
    const scroller = scrollingParent(g);
    const update = () => {
      const cell = g.firstElementChild as HTMLElement | null;
      const r = g.getBoundingClientRect();
      const view = scroller ? scroller.getBoundingClientRect() : { top: 0, height: window.innerHeight };
      const style = getComputedStyle(g);
      const width = r.width - parseFloat(style.paddingLeft || '0') - parseFloat(style.paddingRight || '0');
      const next = gridWindow(counted.current, {
        width,
        minCell,
        gap,
        rowHeight: cell?.offsetHeight ?? 0,
        // From the top of the first row (the padding above it stands for rows not drawn).
        viewTop: view.top - r.top,
        viewHeight: view.height,
      });
      setWin((prev) => (sameWindow(prev, next) ? prev : next));
    };
    measure.current = update;
    update();
    const target = scroller ?? window;
    target.addEventListener('scroll', update, { passive: true });
    let observer: ResizeObserver | null = null;
    if (typeof ResizeObserver !== 'undefined') {
      observer = new ResizeObserver(update);
      observer.observe(g);
      // What is laid out above the grid in its box moves it when it grows or shrinks.
      if (scroller) for (const el of [scroller, ...Array.from(scroller.children)]) observer.observe(el);
    }
    return () => {
      target.removeEventListener('scroll', update);
      observer?.disconnect();
      measure.current = () => undefined;
    };
  }, [minCell, gap]);

  // A new count (other slides, a first cell now there to measure) moves the window at once.
  useLayoutEffect(() => measure.current(), [count]);
  return { grid, win };
}
