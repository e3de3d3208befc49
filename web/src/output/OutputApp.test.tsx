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

  it('keeps the slide it drew when one it cannot draw comes, tells the console once each, and draws the next', async () => {
    const { bridge, send } = installBridge();
    const { container } = render(<OutputApp search="" />);
    await vi.waitFor(() => expect(bridge.emit).toHaveBeenCalled());
    act(() => send('slide', { kind: 'verse', title: 'John 3:16', body: 'For God so loved the world', sub: 'KJV' }));
    expect(await screen.findByText('For God so loved the world')).toBeTruthy();
    const refused = [
      null,
      7,
      [{ kind: 'verse', title: '', body: '', sub: '' }],
      { kind: 'text', title: 'x', body: { not: 'text' }, sub: '' },
      { kind: 'summary', title: 'S', body: JSON.stringify({ points: [1] }), sub: 'live' },
    ];
    for (const payload of refused) act(() => send('slide', payload));
    await new Promise((r) => setTimeout(r, 150));
    expect(container.querySelector('.slide')!.getAttribute('data-kind')).toBe('verse');
    expect(screen.getByText('For God so loved the world')).toBeTruthy();
    const told = bridge.emit.mock.calls.filter((c) => (c as unknown[])[0] === 'slide-refused');
    expect(told).toEqual([
      ['slide-refused', 'the slide is not an object'],
      ['slide-refused', 'the slide is not an object'],
      ['slide-refused', 'the slide is not an object'],
      ['slide-refused', "the slide's body is not text"],
      ['slide-refused', 'summary point 1 is not an object'],
    ]);
    const logged = bridge.invoke.mock.calls.filter((c) => c[0] === 'log_event').map((c) => c[1]);
    expect(logged).toHaveLength(5);
    expect(logged[4]).toMatchObject({ level: 'error', message: expect.stringMatching(/^slide not drawn \(summary/) });
    act(() => send('slide', { kind: 'text', title: 'Welcome', body: 'Come in', sub: '' }));
    expect(await screen.findByText('Come in')).toBeTruthy();
  });

  it('shows the look behind a video it cannot play, tells the console once, and plays the next one', async () => {
    const { bridge, send } = installBridge();
    const { container } = render(<OutputApp search="" />);
    await vi.waitFor(() => expect(bridge.emit).toHaveBeenCalled());
    const src = 'http://127.0.0.1:9/t/data/media/Main/gone%20clip.mp4';
    act(() => {
      send('output-theme', { bgKind: 'gradient', gradient: 'linear-gradient(red, blue)', textColor: '#abcdef' });
      send('slide', { kind: 'video', title: 'Gone', body: src, sub: '' });
    });
    const video = await vi.waitFor(() => {
      const v = container.querySelector('.slide-video video');
      expect(v).toBeTruthy();
      return v!;
    });
    Object.defineProperty(video, 'error', { value: { code: 4 } });
    act(() => {
      video.dispatchEvent(new Event('error'));
      video.dispatchEvent(new Event('error'));
    });
    const box = await vi.waitFor(() => {
      const b = container.querySelector<HTMLElement>('.slide-backdrop')!;
      expect(b.style.getPropertyValue('--slide-fg')).toBe('#abcdef');
      return b;
    });
    expect(box.getAttribute('data-kind')).toBe('video');
    expect(box.style.background).toContain('linear-gradient');
    expect(container.querySelector('video')).toBeNull();
    const told = bridge.emit.mock.calls.filter((c) => (c as unknown[])[0] === 'video-failed');
    expect(told).toEqual([
      ['video-failed', { src, reason: 'the file is missing or is not a video this computer can play' }],
    ]);
    expect(bridge.invoke).toHaveBeenCalledWith('log_event', expect.objectContaining({ level: 'error' }));
    act(() => send('slide', { kind: 'video', title: 'Next', body: src.replace('gone', 'next'), sub: '' }));
    await vi.waitFor(() => expect(container.querySelector('.slide-video video')).toBeTruthy());
  });

  it.each([
    ['no source', ''],
    ['a blank source', '  '],
  ])('a video slide with %s shows the look behind it and tells the console once', async (_, body) => {
    const { bridge, send } = installBridge();
    const { container } = render(<OutputApp search="" />);
    await vi.waitFor(() => expect(bridge.emit).toHaveBeenCalled());
    act(() => {
      send('output-theme', { bgKind: 'gradient', gradient: 'linear-gradient(red, blue)' });
      send('slide', { kind: 'video', title: 'Nothing', body, sub: '' });
    });
    const box = await vi.waitFor(() => {
      const b = container.querySelector<HTMLElement>('.slide-backdrop');
      expect(b).toBeTruthy();
      return b!;
    });
    expect(box.style.background).toContain('linear-gradient');
    expect(container.querySelector('video')).toBeNull();
    await vi.waitFor(() =>
      expect(bridge.emit.mock.calls.filter((c) => (c as unknown[])[0] === 'video-failed')).toEqual([
        ['video-failed', { src: body, reason: 'the slide names no video file' }],
      ]),
    );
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
