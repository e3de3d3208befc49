import { describe, expect, it } from 'vitest';
import type { VerseHit } from '../../bridge';
import { JOHN, hit, john, rig } from './engineRig.test-helper';

describe('showing a verse', () => {
  it('a show that fails leaves the record of what is shown as it was', async () => {
    const r = rig();
    await r.engine.showHit(john(1));
    r.failNext.push('show_verse');
    await expect(r.engine.showHit(john(2))).rejects.toBe('show_verse failed');
    expect(r.screen.lastShown?.label).toBe('John 3:1');
    expect(r.engine.verse?.label).toBe('John 3:1');
    expect(r.engine.shown.map((s) => s.label)).toEqual(['John 3:1']);
    // The next operation still runs.
    await r.engine.showHit(john(3));
    expect(r.screen.slide?.title).toBe('John 3:3');
    // A take-down then goes back to the verse that really was on screen.
    await r.screen.takeDown();
    expect(r.screen.slide?.title).toBe('John 3:1');
  });

  it('labels the translation as the operator prefers', async () => {
    const r = rig();
    await r.engine.showHit(john(16));
    const sent = r.calls.find((c) => c.cmd === 'show_verse')!.args.hit as VerseHit;
    expect(sent.translation).toBe('KJV');
    expect(r.calls.some((c) => c.cmd === 'set_live_context')).toBe(true);
  });
});

describe('ranges and the reading follow', () => {
  it('one slide, several slides, and a single verse of the passage later', async () => {
    const r = rig();
    // Two verses of 150 characters fit one slide: no follow set.
    await r.engine.showHit(hit(JOHN, 3, 16, 17));
    expect(r.engine.follow).toBeNull();
    expect(r.screen.slide?.title).toBe('John 3:16-17');
    // Six verses make three slides.
    await r.engine.showHit(hit(JOHN, 3, 1, 6));
    expect(r.engine.follow?.slides.map((s) => s.label)).toEqual(['John 3:1-2', 'John 3:3-4', 'John 3:5-6']);
    expect(r.screen.slide?.title).toBe('John 3:1-2');
    await r.engine.showHit(john(5));
    expect(r.engine.follow?.idx).toBe(2);
    expect(r.screen.slide?.title).toBe('John 3:5-6');
    expect(r.status.at(-1)).toBe('Following the reading: John 3:5-6 (3 of 3)');
  });
});
