import { describe, expect, it, vi } from 'vitest';
import type { Slide } from '../bridge';
import { Screen, type ScreenDeps } from './screen';

// The screen on its own, as the Service and Media pages use it: no live engine attached.
function rig() {
  const sent: Slide[] = [];
  const stored: Slide[] = [];
  const status: string[] = [];
  const call = vi.fn(async (cmd: string, args: unknown) => {
    if (cmd === 'show_slide') {
      const s = { ...(args as Slide) };
      sent.push(s);
      return s;
    }
    return null;
  });
  const screen = new Screen({
    call: call as unknown as ScreenDeps['call'],
    now: () => 0,
    setStatus: (t) => status.push(t),
    errorNotice: () => undefined,
    failed: (e) => {
      throw e;
    },
    slideChanged: (s) => stored.push(s),
  });
  return { screen, sent, stored, status, call };
}

const item: Slide = { kind: 'text', title: 'Welcome', body: 'Good morning', sub: '' };

describe('the screen without the live page', () => {
  it("Blackout puts a page's slide away and brings it back with Hold as it was", async () => {
    const r = rig();
    r.screen.otherSlideShown(item);
    r.screen.handleKey('b');
    await r.screen.settled();
    expect([r.screen.slide?.kind, r.screen.hold]).toEqual(['blank', true]);
    r.screen.handleKey('B');
    await r.screen.settled();
    expect([r.screen.slide, r.screen.hold]).toEqual([item, false]);
    expect(r.sent.map((s) => s.kind)).toEqual(['blank', 'text']);
    expect(r.stored.map((s) => s.kind)).toEqual(['text', 'blank', 'text']);
    expect(r.status.at(-1)).toBe('Back on screen. AI can change the screen again.');
  });

  it('the arrows step the service while it has registered its steps, and do nothing harmful without', async () => {
    const r = rig();
    const nav = { next: vi.fn(), previous: vi.fn() };
    expect([r.screen.handleKey('ArrowRight'), r.screen.handleKey('PageUp')]).toEqual([true, true]);
    await r.screen.settled();
    r.screen.serviceNavigation = nav;
    r.screen.handleKey('ArrowRight');
    r.screen.handleKey('PageDown');
    r.screen.handleKey('ArrowLeft');
    expect([nav.next.mock.calls.length, nav.previous.mock.calls.length]).toEqual([2, 1]);
    // Enter shows a waiting verse; with none it is left to the page.
    expect(r.screen.handleKey('Enter')).toBe(false);
    expect(r.sent).toEqual([]);
  });

  it('tells its readers what changed, and only then', () => {
    const r = rig();
    const seen: unknown[] = [];
    r.screen.view.subscribe(() => seen.push({ ...r.screen.view.get() }));
    r.screen.setHold(true);
    r.screen.setHold(true);
    r.screen.otherSlideShown(item);
    expect(seen).toEqual([
      { slide: null, hold: true },
      { slide: item, hold: true },
    ]);
  });
});
