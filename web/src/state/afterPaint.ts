// Work that follows an edit elsewhere on the page waits until the frame that shows the edit itself
// has been painted. Without hardware acceleration the web view paints, once a frame, the bounds of
// everything changed in it: a title field and the order row beside it, changed in one frame,
// repaint the columns between them (a screenful of slides) and the keystroke misses its frame;
// changed a frame apart, each paints alone.
import { useEffect, useRef, useState } from 'react';

// Schedules `run` and returns a cancel.
export type AfterPaint = (run: () => void) => () => void;

// The task after the next frame; a short timer when frames stop (a covered or hidden page), so the
// work still happens.
export const afterPaint: AfterPaint = (run) => {
  let state: 'waiting' | 'painted' | 'done' = 'waiting';
  const timers: ReturnType<typeof setTimeout>[] = [];
  let frame: number | undefined;
  const cancel = () => {
    state = 'done';
    if (frame !== undefined && typeof cancelAnimationFrame === 'function') cancelAnimationFrame(frame);
    for (const t of timers) clearTimeout(t);
  };
  const once = () => {
    if (state === 'done') return;
    cancel();
    run();
  };
  const painted = () => {
    if (state !== 'waiting') return;
    state = 'painted';
    timers.push(setTimeout(once, 0));
  };
  if (typeof requestAnimationFrame === 'function') frame = requestAnimationFrame(painted);
  timers.push(setTimeout(once, 100));
  return cancel;
};

// After `frames` frames have been painted: what shows a change in a third place waits for the two
// before it.
export function afterPaints(frames: number): AfterPaint {
  return (run) => {
    let left = frames;
    let cancel = () => {};
    const step = () => {
      left -= 1;
      if (left > 0) cancel = afterPaint(step);
      else run();
    };
    cancel = afterPaint(step);
    return () => cancel();
  };
}

// `value` as shown: a new value is shown once the frame that shows the change where it was made
// has been painted (many changes before that frame, one drawing of the last). A component drawn
// for the first time shows its value at once.
export function useAfterPaint<T>(value: T, schedule: AfterPaint = afterPaint): T {
  const [shown, setShown] = useState(value);
  const latest = useRef(value);
  latest.current = value;
  const behind = !Object.is(shown, value);
  // Waits again once a drawing has caught up with a value that has changed since; never while the
  // value keeps changing, so typing does not hold the drawing back.
  useEffect(() => {
    if (!behind) return;
    return schedule(() => setShown(latest.current));
  }, [behind, shown, schedule]);
  return shown;
}
