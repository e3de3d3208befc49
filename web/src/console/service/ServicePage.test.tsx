// @vitest-environment jsdom
// The Service page inside the console: the arrows are its steps only while it is shown, → walks
// the service onto the output, and the last edit is written when the page goes away.
import { act, fireEvent, render, screen, within } from '@testing-library/react';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { installBridge } from '../../testing/fakeBridge';
import { ConsoleApp } from '../ConsoleApp';
import { Console } from '../shell';
import { freshPageEachTest } from '../../testing/pageTest';

const LIBRARY = {
  version: 1,
  songs: [],
  currentAgendaId: 'A',
  agendas: [
    {
      id: 'A',
      name: 'Sunday',
      date: '2026-12-20',
      items: [
        { id: 'i1', kind: 'text', title: 'Welcome', body: 'Good morning\n\nPlease sit' },
        { id: 'i2', kind: 'logo', title: 'Logo' },
        { id: 'i3', kind: 'scripture', title: 'Psalms 23', reference: 'Psalms 23' },
      ],
    },
  ],
};

function core(saved: string[], shown: string[]) {
  return async (cmd: string, args: unknown) => {
    const a = (args ?? {}) as Record<string, unknown>;
    switch (cmd) {
      case 'load_library':
        return JSON.stringify(LIBRARY);
      case 'save_library':
        saved.push(String(a.json));
        return null;
      case 'lookup':
      case 'bible_structure':
        return [];
      case 'show_slide':
        shown.push(`${String(a.kind)}:${String(a.body)}`);
        return { kind: a.kind, title: a.title, body: a.body, sub: a.sub };
      default:
        return null;
    }
  };
}

freshPageEachTest();
beforeEach(() => {
  localStorage.setItem('orvane-setup-done', '1');
});

describe('the Service page in the console', () => {
  it('takes the arrows while shown and gives them back when another page is', async () => {
    const saved: string[] = [];
    const shown: string[] = [];
    installBridge(core(saved, shown));
    const c = new Console();
    render(<ConsoleApp console={c} />);
    fireEvent.click(screen.getByRole('tab', { name: 'Service' }));
    expect((await screen.findAllByText('Welcome')).length).toBeGreaterThan(0);
    await act(() => c.service.settled());
    expect(c.screen.serviceNavigation).not.toBeNull();
    for (let i = 0; i < 4; i++) {
      fireEvent.keyDown(window, { key: i % 2 ? 'PageDown' : 'ArrowRight' });
      await act(() => c.screen.settled());
      await act(async () => new Promise((r) => setTimeout(r, 5)));
    }
    expect(shown).toEqual(['text:Good morning', 'text:Please sit', 'logo:']);
    expect(c.screen.hold).toBe(true);
    fireEvent.click(screen.getByRole('tab', { name: 'Live' }));
    expect(c.screen.serviceNavigation).toBeNull();
  });

  it('writes the last edit at once when the page goes away', async () => {
    const saved: string[] = [];
    installBridge(core(saved, []));
    const c = new Console();
    render(<ConsoleApp console={c} />);
    await act(() => c.service.settled());
    await vi.waitFor(() => expect(c.service.view.get().loaded).toBe(true));
    const before = saved.length;
    c.service.editItem('i2', { title: 'Our logo' });
    window.dispatchEvent(new Event('pagehide'));
    await vi.waitFor(() => expect(saved.length).toBe(before + 1));
    expect(saved.at(-1)).toContain('"Our logo"');
  });

  it('keeps a title typed just before another passage is chosen', async () => {
    installBridge(core([], []));
    const c = new Console();
    render(<ConsoleApp console={c} />);
    fireEvent.click(screen.getByRole('tab', { name: 'Service' }));
    await act(() => c.service.settled());
    act(() => c.service.select('i3'));
    const title = await screen.findByTestId('item-title');
    fireEvent.change(title, { target: { value: 'Call to worship' } });
    fireEvent.change(screen.getByTestId('picker-text'), { target: { value: 'Psalms 24' } });
    expect(c.service.item('i3')).toMatchObject({ title: 'Call to worship', reference: 'Psalms 24' });
  });

  it('a title typed shows in its field at once, and in its slides and its row in the frames after', async () => {
    installBridge(core([], []));
    const c = new Console();
    render(<ConsoleApp console={c} />);
    fireEvent.click(screen.getByRole('tab', { name: 'Service' }));
    await act(() => c.service.settled());
    act(() => c.service.select('i1'));
    const title = await screen.findByTestId<HTMLInputElement>('item-title');
    const row = () => screen.getAllByTestId('item')[0].querySelector('.line-clamp-2')?.textContent;
    const thumbnail = () => within(screen.getAllByTestId('thumbnail')[0]);
    fireEvent.change(title, { target: { value: 'Welcome all' } });
    // The keystroke's own frame draws the field alone: drawn beside it, the others would have the
    // columns between them painted again with it.
    expect([title.value, row(), thumbnail().queryByText('Welcome all')]).toEqual(['Welcome all', 'Welcome', null]);
    await vi.waitFor(() => expect(thumbnail().getByText('Welcome all')).toBeTruthy());
    await vi.waitFor(() => expect(row()).toBe('Welcome all'));
    expect(c.service.item('i1')?.title).toBe('Welcome all');
  });

  it('a title typed reaches the thumbnail and the next slide that show it', async () => {
    installBridge(core([], []));
    const c = new Console();
    render(<ConsoleApp console={c} />);
    fireEvent.click(screen.getByRole('tab', { name: 'Service' }));
    await act(() => c.service.settled());
    act(() => c.service.select('i1'));
    const title = await screen.findByTestId('item-title');
    for (const typed of ['Welcome a', 'Welcome all']) {
      fireEvent.change(title, { target: { value: typed } });
      await act(() => c.service.settled());
      const [first, second] = screen.getAllByTestId('thumbnail');
      expect(within(first).getByText(typed)).toBeTruthy();
      expect(within(second).queryByText(typed)).toBeNull();
      expect(within(screen.getByTestId('next-preview')).getByText(typed)).toBeTruthy();
    }
  });
});
