// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { reportAutoplayBlocked } from '../slides/autoplay';
import { resetEvents } from '../state/events';
import { installBridge, removeBridge } from '../testing/fakeBridge';
import { OutputApp } from './OutputApp';

beforeEach(() => resetEvents());
afterEach(() => {
  cleanup();
  removeBridge();
  vi.useRealTimers();
});

describe('OutputApp', () => {
  it('announces itself once both events are subscribed, then shows the latest slide of a burst in the look', async () => {
    const { bridge, send } = installBridge();
    const { container } = render(<OutputApp search="" />);
    expect(screen.getByText('Orvane')).toBeTruthy();
    await vi.waitFor(() => expect(bridge.emit).toHaveBeenCalledWith('output-ready', undefined));
    expect(bridge.listen.mock.calls.map((c) => c[0]).sort()).toEqual(['output-theme', 'slide']);
    expect(bridge.emit).toHaveBeenCalledTimes(1);

    act(() => {
      send('slide', { kind: 'verse', title: 'John 3:15', body: 'first', sub: 'KJV' });
      send('slide', { kind: 'verse', title: 'John 3:16', body: 'For God so loved the world', sub: 'KJV' });
      send('output-theme', { textScale: 1.5, corners: {} });
    });
    expect(await screen.findByText('For God so loved the world')).toBeTruthy();
    expect(screen.getByText('John 3:16 · KJV')).toBeTruthy();
    expect(screen.queryByText('first')).toBeNull();
    const box = container.querySelector<HTMLElement>('.slide')!;
    expect(box.style.getPropertyValue('--ts')).toBe('1.5');
    expect(container.querySelector('.slide-corner')).toBeNull();
  });

  it('draws a malformed slide as the idle box and keeps drawing later ones', async () => {
    const { bridge, send } = installBridge();
    const { container } = render(<OutputApp search="" />);
    await vi.waitFor(() => expect(bridge.emit).toHaveBeenCalled());
    act(() => send('slide', { kind: 'text', title: 'x', body: { not: 'text' }, sub: '' }));
    await vi.waitFor(() =>
      expect(bridge.invoke).toHaveBeenCalledWith('log_event', expect.objectContaining({ level: 'error' })),
    );
    expect(container.querySelector('.slide')!.getAttribute('data-kind')).toBe('idle');
    act(() => send('slide', { kind: 'text', title: 'Welcome', body: 'Come in', sub: '' }));
    expect(await screen.findByText('Come in')).toBeTruthy();
  });

  it('forwards keys without Command, Control or Option and cancels them; double-click toggles fill', async () => {
    const { bridge } = installBridge();
    render(<OutputApp search="" />);
    await vi.waitFor(() => expect(bridge.emit).toHaveBeenCalledWith('output-ready', undefined));
    const plain = new KeyboardEvent('keydown', { key: 'ArrowRight', cancelable: true });
    const withCommand = new KeyboardEvent('keydown', { key: 'r', metaKey: true, cancelable: true });
    const withControl = new KeyboardEvent('keydown', { key: 'r', ctrlKey: true, cancelable: true });
    const withOption = new KeyboardEvent('keydown', { key: 'b', altKey: true, cancelable: true });
    for (const e of [plain, withCommand, withControl, withOption]) window.dispatchEvent(e);
    expect(plain.defaultPrevented).toBe(true);
    expect([withCommand, withControl, withOption].map((e) => e.defaultPrevented)).toEqual([false, false, false]);
    expect(bridge.emit.mock.calls.filter((c) => (c as unknown[])[0] === 'projector-key')).toEqual([
      ['projector-key', 'ArrowRight'],
    ]);
    fireEvent.doubleClick(document.body);
    expect(bridge.invoke).toHaveBeenCalledWith('projector_toggle_fill', {});
  });

  it('asks for projector_play at most once a second when autoplay is refused', async () => {
    vi.useFakeTimers({ toFake: ['Date'] });
    vi.setSystemTime(10_000);
    const { bridge } = installBridge();
    const { unmount } = render(<OutputApp search="" />);
    const plays = () => bridge.invoke.mock.calls.filter((c) => c[0] === 'projector_play').length;
    reportAutoplayBlocked();
    vi.setSystemTime(10_500);
    reportAutoplayBlocked();
    expect(plays()).toBe(1);
    vi.setSystemTime(11_000);
    reportAutoplayBlocked();
    expect(plays()).toBe(2);
    unmount();
    vi.setSystemTime(20_000);
    reportAutoplayBlocked();
    expect(plays()).toBe(2);
  });

  it('draws the identify card alone, and a click on it closes the cards', () => {
    const { bridge } = installBridge();
    render(<OutputApp search="?identify=2" />);
    expect(screen.getByText('2')).toBeTruthy();
    expect(screen.getByText('Click to close')).toBeTruthy();
    expect(bridge.listen).not.toHaveBeenCalled();
    fireEvent.click(screen.getByTestId('identify-card'));
    expect(bridge.invoke).toHaveBeenCalledWith('identify_close', {});
  });

  it('names the display on the identify card', () => {
    installBridge();
    render(<OutputApp search="?identify=1&name=DELL%20U2720Q" />);
    expect(screen.getByText('DELL U2720Q')).toBeTruthy();
  });
});
