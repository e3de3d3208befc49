import { describe, expect, it } from 'vitest';
import { JOHN, hit, john, rig } from './engineRig.test-helper';

describe('verse navigation', () => {
  it.each([
    // [on screen, key, shown after, status]
    ['John 3:16-17 grouped', 'ArrowRight', 'John 3:18', null],
    ['John 3:36', 'ArrowRight', 'John 3:36', 'End of chapter reached.'],
    ['John 3:1', 'ArrowLeft', 'John 3:1', null],
    ['John 3:5', 'PageUp', 'John 3:4', null],
  ])('navigation from %s with %s', async (from, key, after, status) => {
    const r = rig();
    const start = from === 'John 3:16-17 grouped' ? hit(JOHN, 3, 16, 17) : john(Number(from.split(':')[1]));
    await r.engine.showHit(start);
    r.status.length = 0;
    expect(r.screen.handleKey(key)).toBe(true);
    await r.flush();
    expect(r.screen.slide?.title).toBe(after);
    expect(r.status.at(-1) ?? null).toBe(status);
  });
});
