// @vitest-environment jsdom
import { act, cleanup, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { resetEvents } from '../state/events';
import { installBridge, removeBridge } from '../testing/fakeBridge';
import { OutputApp } from './OutputApp';

beforeEach(() => resetEvents());
afterEach(() => {
  cleanup();
  removeBridge();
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
