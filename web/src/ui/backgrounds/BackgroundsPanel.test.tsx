// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { resetEvents } from '../../state/events';
import { stockFixture } from '../../lib/backgrounds/stock';
import { Prefs } from '../../lib/storage';
import { defaultLook } from '../../slides/look';
import type { Look } from '../../lib/lookEdit';
import { installBridge, removeBridge } from '../../testing/fakeBridge';
import { Console, ConsoleContext } from '../../console/shell';
import { BackgroundsPanel } from './BackgroundsPanel';
import { memoryStore } from '../../testing/memoryStore';

const rows = stockFixture(2, 1, 'stock.test');

function harness(invoke: (cmd: string, args: unknown) => Promise<unknown>, look: Look = { ...defaultLook }) {
  installBridge(invoke);
  vi.stubGlobal(
    'fetch',
    vi.fn(async () => new Response(JSON.stringify(rows), { status: 200 })),
  );
  const c = new Console({ prefs: new Prefs(memoryStore) });
  const calls: string[] = [];
  let current = look;
  const setLook = vi.fn((l: Look) => {
    current = l;
    calls.push(`look ${l.bgId ?? l.bgFile}`);
    view.rerender(ui());
  });
  const setStatus = vi.fn((t: string) => calls.push(`status ${t}`));
  const ui = () => (
    <ConsoleContext.Provider value={c}>
      <BackgroundsPanel look={current} setLook={setLook} setStatus={setStatus} />
    </ConsoleContext.Provider>
  );
  const view = render(ui());
  return { c, calls, look: () => current };
}

beforeEach(() => resetEvents());
afterEach(() => {
  cleanup();
  removeBridge();
  vi.unstubAllGlobals();
});

describe('backgrounds panel', () => {
  it('counts the tabs and reports a pick with the look first, then the status', async () => {
    const h = harness(async (cmd, a) =>
      cmd === 'fetch_background'
        ? `/data/backgrounds/${(a as { id: string }).id}.jpg`
        : cmd === 'list_user_backgrounds'
          ? []
          : null,
    );
    expect(await screen.findByText('Photos · 2')).toBeTruthy();
    expect(screen.getByText('Motion · 1')).toBeTruthy();
    fireEvent.click(screen.getByTestId(`bg-stock-${rows[0].id}`));
    await vi.waitFor(() => expect(h.calls).toHaveLength(2));
    expect(h.calls).toEqual([
      `look ${rows[0].id}`,
      `status Background: ${rows[0].title} by ${rows[0].creator} (Pexels).`,
    ]);
    expect(h.look()).toMatchObject({ bgKind: 'image', bgFile: `${rows[0].id}.jpg`, overlay: 0.45 });
  });

  it('a first pick that answers after a second one changes nothing', async () => {
    const answers = new Map<string, (p: string) => void>();
    const h = harness((cmd, a) =>
      cmd === 'fetch_background'
        ? new Promise((r) => answers.set((a as { id: string }).id, r))
        : Promise.resolve(cmd === 'list_user_backgrounds' ? [] : null),
    );
    await screen.findByText('Photos · 2');
    fireEvent.click(screen.getByTestId(`bg-stock-${rows[0].id}`));
    fireEvent.click(screen.getByTestId(`bg-stock-${rows[1].id}`));
    await act(async () => answers.get(rows[1].id)!('/data/backgrounds/second.jpg'));
    await act(async () => answers.get(rows[0].id)!('/data/backgrounds/first.jpg'));
    expect(h.look()).toMatchObject({ bgId: rows[1].id, image: 'asset://localhost/data/backgrounds/second.jpg' });
    expect(h.calls.filter((x) => x.startsWith('look'))).toEqual([`look ${rows[1].id}`]);
  });

  it('removing the own background the look uses says so and the output falls back; the look keeps it', async () => {
    const own = [{ id: 'u1', kind: 'image', title: 'Hall', file: 'user-1.jpg', path: '/data/backgrounds/user-1.jpg' }];
    const look: Look = {
      ...defaultLook,
      bgKind: 'image',
      image: 'asset://localhost/data/backgrounds/user-1.jpg',
      bgFile: 'user-1.jpg',
    };
    const h = harness(
      async (cmd) => (cmd === 'list_user_backgrounds' ? own : cmd === 'delete_user_background' ? [] : null),
      look,
    );
    h.c.setLook(look);
    expect(h.c.look.effective().bgKind).toBe('image');
    fireEvent.click(await screen.findByTestId('bg-own-remove-u1'));
    await vi.waitFor(() =>
      expect(h.calls.at(-1)).toMatch(/^status Removed “Hall” from this computer\. The look still names it/),
    );
    expect(h.c.look.effective()).toMatchObject({ bgKind: 'gradient' });
    expect(h.c.look.saved().bgFile).toBe('user-1.jpg');
  });
});
