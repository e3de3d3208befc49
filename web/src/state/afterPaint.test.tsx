// @vitest-environment jsdom
import { act, cleanup, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { afterPaint, afterPaints, useAfterPaint, type AfterPaint } from './afterPaint';

// Frames the test paints by hand; timers are fake.
let frames: FrameRequestCallback[] = [];
const paint = () => {
  for (const f of frames.splice(0)) f(performance.now());
};

beforeEach(() => {
  frames = [];
  vi.useFakeTimers();
  vi.stubGlobal('requestAnimationFrame', (f: FrameRequestCallback) => frames.push(f));
  vi.stubGlobal('cancelAnimationFrame', () => undefined);
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

describe('afterPaint', () => {
  it.each<[string, (schedule: () => () => void, ran: () => number) => void]>([
    [
      'runs in the task after the next frame, never in the frame itself, and once',
      (schedule, ran) => {
        schedule();
        paint();
        expect(ran()).toBe(0);
        vi.advanceTimersByTime(0);
        expect(ran()).toBe(1);
        paint();
        vi.advanceTimersByTime(500);
        expect(ran()).toBe(1);
      },
    ],
    [
      'runs after a short wait when no frame comes (a hidden page), and not again at a late frame',
      (schedule, ran) => {
        schedule();
        vi.advanceTimersByTime(99);
        expect(ran()).toBe(0);
        vi.advanceTimersByTime(1);
        expect(ran()).toBe(1);
        paint();
        vi.advanceTimersByTime(0);
        expect(ran()).toBe(1);
      },
    ],
    [
      'does not run once cancelled',
      (schedule, ran) => {
        const cancel = schedule();
        cancel();
        paint();
        vi.advanceTimersByTime(500);
        expect(ran()).toBe(0);
      },
    ],
  ])('%s', (_, steps) => {
    let ran = 0;
    steps(
      () => afterPaint(() => ran++),
      () => ran,
    );
  });

  it('afterPaints(2) runs after the second painted frame', () => {
    let ran = 0;
    afterPaints(2)(() => ran++);
    paint();
    vi.advanceTimersByTime(0);
    expect(ran).toBe(0);
    paint();
    vi.advanceTimersByTime(0);
    expect(ran).toBe(1);
  });
});

describe('useAfterPaint', () => {
  function rig() {
    const pending: (() => void)[] = [];
    let cancelled = 0;
    const schedule: AfterPaint = (run) => {
      pending.push(run);
      return () => cancelled++;
    };
    function Row({ title }: { title: string }) {
      return <span data-testid="row">{useAfterPaint(title, schedule)}</span>;
    }
    const shown = () => screen.getByTestId('row').textContent;
    return { pending, cancelled: () => cancelled, Row, shown };
  }

  it('shows a first value at once and a new one once the frame has been painted, the last of many', () => {
    const { pending, Row, shown } = rig();
    const { rerender } = render(<Row title="Welcome" />);
    expect([shown(), pending.length]).toEqual(['Welcome', 0]);
    rerender(<Row title="Welcome a" />);
    rerender(<Row title="Welcome al" />);
    // One waiting drawing however fast the value changes, so typing never holds it back.
    expect([shown(), pending.length]).toEqual(['Welcome', 1]);
    rerender(<Row title="Welcome all" />);
    act(() => pending.splice(0).forEach((run) => run()));
    expect([shown(), pending.length]).toEqual(['Welcome all', 0]);
  });

  it('a value that changes again while the last one is being drawn is drawn after the next frame', () => {
    const { pending, Row, shown } = rig();
    const { rerender } = render(<Row title="Ca" />);
    rerender(<Row title="Cal" />);
    act(() => {
      pending.splice(0).forEach((run) => run());
      rerender(<Row title="Call" />);
    });
    expect([shown(), pending.length]).toEqual(['Cal', 1]);
    act(() => pending.splice(0).forEach((run) => run()));
    expect(shown()).toBe('Call');
  });

  it('a value changed back before the frame, or a row that goes, leaves nothing waiting', () => {
    const { cancelled, Row, shown } = rig();
    const { rerender, unmount } = render(<Row title="Welcome" />);
    rerender(<Row title="Welcome!" />);
    rerender(<Row title="Welcome" />);
    expect([shown(), cancelled()]).toEqual(['Welcome', 1]);
    rerender(<Row title="Notices" />);
    unmount();
    expect(cancelled()).toBe(2);
  });
});
