// @vitest-environment jsdom
import { act, cleanup, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { resetEvents } from '../state/events';
import { OutputApp } from './OutputApp';

type Cb = (m: { event: string; payload: unknown }) => void;

// The shell's channel as the page sees it, with a way to deliver events.
function installBridge() {
  const callbacks = new Map<string, Cb[]>();
  const bridge = {
    invoke: vi.fn(async () => null),
    listen: vi.fn(async (event: string, cb: Cb) => {
      callbacks.set(event, [...(callbacks.get(event) ?? []), cb]);
      return async () => undefined;
    }),
    emit: vi.fn(async () => null),
    emitTo: vi.fn(async () => null),
  };
  Object.defineProperty(window, '__orvane', { value: bridge, configurable: true });
  const send = (event: string, payload: unknown) => {
    for (const cb of callbacks.get(event) ?? []) cb({ event, payload });
  };
  return { bridge, send };
}

beforeEach(() => resetEvents());
afterEach(() => {
  cleanup();
  delete (window as { __orvane?: unknown }).__orvane;
});

describe('OutputApp', () => {
  it('announces itself once subscribed, then shows the latest slide of a burst', async () => {
    const { bridge, send } = installBridge();
    render(<OutputApp />);
    expect(screen.getByText('Orvane')).toBeTruthy();
    await vi.waitFor(() => expect(bridge.emit).toHaveBeenCalledWith('output-ready', undefined));
    expect(bridge.listen).toHaveBeenCalledTimes(1);

    act(() => {
      send('slide', { kind: 'verse', title: 'John 3:15', body: 'first', sub: 'KJV' });
      send('slide', { kind: 'verse', title: 'John 3:16', body: 'For God so loved the world', sub: 'KJV' });
    });
    expect(await screen.findByText('For God so loved the world')).toBeTruthy();
    expect(screen.getByText('John 3:16')).toBeTruthy();
    expect(screen.queryByText('first')).toBeNull();
  });
});
