// @vitest-environment jsdom
import { act, cleanup, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { resetEvents } from '../state/events';
import { installBridge, removeBridge } from '../testing/fakeBridge';
import { ConsoleApp } from './ConsoleApp';

beforeEach(() => resetEvents());
afterEach(() => {
  cleanup();
  removeBridge();
});

describe('ConsoleApp', () => {
  it('lists the media folders and hears the projector close', async () => {
    const { bridge, send } = installBridge(async (cmd) =>
      cmd === 'media_folders' ? [{ id: 'song-audio', name: 'Song audio', kind: 'audio' }] : null,
    );
    render(<ConsoleApp />);
    expect(await screen.findByText('Song audio')).toBeTruthy();
    expect(screen.getByTestId('projector-state').textContent).toContain('Projector open');
    await vi.waitFor(() => expect(bridge.listen).toHaveBeenCalledWith('projector-closed', expect.any(Function)));
    act(() => send('projector-closed', null));
    expect(screen.getByTestId('projector-state').textContent).toContain('Projector closed');
  });

  it('logs a failed call', async () => {
    const { bridge } = installBridge(async (cmd) => {
      if (cmd === 'media_folders') throw 'command media_folders not found';
      return null;
    });
    render(<ConsoleApp />);
    await vi.waitFor(() =>
      expect(bridge.invoke).toHaveBeenCalledWith('log_event', {
        level: 'error',
        message: 'command media_folders not found',
      }),
    );
  });
});
