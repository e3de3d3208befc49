import { describe, expect, it } from 'vitest';
import { RenderScheduler } from './rerender';

describe('coalesced re-renders', () => {
  it('one render 120 ms after the first request, whatever comes in between', () => {
    const timers: { fn: () => void; ms: number }[] = [];
    const s = new RenderScheduler((fn, ms) => timers.push({ fn, ms }));
    let renders = 0;
    s.subscribe(() => renders++);
    for (let i = 0; i < 50; i++) s.request();
    expect(timers.map((t) => t.ms)).toEqual([120]);
    timers.shift()!.fn();
    expect(renders).toBe(1);
    s.request();
    expect(timers).toHaveLength(1);
  });
});
