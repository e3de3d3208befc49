// @vitest-environment jsdom
import { act, fireEvent, render, screen } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import { installBridge } from '../testing/fakeBridge';
import { freshPageEachTest } from '../testing/pageTest';
import { ConsoleApp } from './ConsoleApp';
import { OutputApp } from '../output/OutputApp';

// The Bibles page stands in for any page that fails to draw (a stored value of a shape it did
// not expect): it throws while `broken` says so.
const broken = vi.hoisted(() => ({ page: true }));
vi.mock('./bibles/BiblesPage', () => ({
  BiblesPage: () => {
    if (broken.page) throw new Error("null is not an object (evaluating 'n.id')");
    return <div>Bibles drawn</div>;
  },
}));
// The output view's own part, failing the same way once.
const failing = vi.hoisted(() => ({ view: false }));
vi.mock('../state/hooks', async (original) => {
  const real = await original<typeof import('../state/hooks')>();
  return {
    ...real,
    useLatest: ((name: never) => {
      if (failing.view) throw new Error('the view broke');
      return real.useLatest(name);
    }) as typeof real.useLatest,
  };
});

freshPageEachTest();

const logged = (invoke: ReturnType<typeof installBridge>['bridge']['invoke'], what: string) =>
  invoke.mock.calls.filter(
    (c) => c[0] === 'log_event' && String((c[1] as { message: string }).message).startsWith(what),
  );

describe('a page that fails to draw', () => {
  it('shows its name and a way to draw it again; the header, tabs, status line and screen keys keep working; logged once', async () => {
    localStorage.setItem('orvane-setup-done', '1');
    const { bridge } = installBridge(async (cmd: string, a: unknown) => {
      const args = (a ?? {}) as Record<string, string>;
      if (cmd === 'show_slide') return { kind: args.kind, title: args.title, body: args.body, sub: args.sub };
      return null;
    });
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    render(<ConsoleApp />);
    fireEvent.click(screen.getByRole('tab', { name: 'Bibles' }));
    expect(await screen.findByText('The Bibles page could not be drawn.')).toBeTruthy();
    expect(screen.getAllByRole('tab')).toHaveLength(6);
    expect(screen.getByTestId('status-line')).toBeTruthy();
    await vi.waitFor(() =>
      expect(logged(bridge.invoke, 'the Bibles page failed to draw: null is not an object')).toHaveLength(1),
    );

    fireEvent.keyDown(window, { key: 'b' });
    await vi.waitFor(() =>
      expect(bridge.invoke).toHaveBeenCalledWith('show_slide', { kind: 'blank', title: '', body: '', sub: '' }),
    );
    fireEvent.click(screen.getByRole('tab', { name: 'Live' }));
    expect(await screen.findByTestId('find-verse')).toBeTruthy();

    fireEvent.click(screen.getByRole('tab', { name: 'Bibles' }));
    expect(await screen.findByText('The Bibles page could not be drawn.')).toBeTruthy();
    broken.page = false;
    fireEvent.click(screen.getByTestId('page-reload'));
    expect(await screen.findByText('Bibles drawn')).toBeTruthy();
    expect(logged(bridge.invoke, 'the Bibles page failed to draw')).toHaveLength(2);
  });

  it('the output view stands black, is drawn again and announces itself again', async () => {
    vi.useFakeTimers();
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    const { bridge } = installBridge();
    failing.view = true;
    render(<OutputApp search="" />);
    expect(screen.getByTestId('output-redraw')).toBeTruthy();
    expect(screen.queryByText('the view broke')).toBeNull();
    expect(bridge.emit).not.toHaveBeenCalled();
    failing.view = false;
    await act(async () => {
      await vi.advanceTimersByTimeAsync(1000);
    });
    expect(screen.queryByTestId('output-redraw')).toBeNull();
    await vi.waitFor(() => expect(bridge.emit).toHaveBeenCalledWith('output-ready', undefined));
    expect(logged(bridge.invoke, 'the output view failed to draw: the view broke')).toHaveLength(1);
    vi.useRealTimers();
  });
});
