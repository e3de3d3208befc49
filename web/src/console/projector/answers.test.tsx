// @vitest-environment jsdom
import { cleanup, render } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { mergeLook } from '../../slides';
import { resetEvents } from '../../state/events';
import { installBridge, removeBridge } from '../../testing/fakeBridge';
import { useOutputAnswers, type OutputAnswerHandlers } from './answers';

beforeEach(() => resetEvents());
afterEach(() => {
  cleanup();
  removeBridge();
});

function Mounted(props: OutputAnswerHandlers) {
  useOutputAnswers(props);
  return null;
}

describe('useOutputAnswers', () => {
  it('answers "output-ready" with the look and the slide on screen, sent as a replay', async () => {
    const { bridge, send } = installBridge(async (cmd, args) => (cmd === 'show_slide' ? args : null));
    const look = mergeLook({ textScale: 1.3 });
    let slide: { kind: string; title: string; body: string; sub: string } | null = null;
    const onReady = vi.fn();
    render(<Mounted current={() => ({ slide, look })} onReady={onReady} />);
    await vi.waitFor(() => expect(bridge.listen).toHaveBeenCalledWith('output-ready', expect.any(Function)));

    send('output-ready', null);
    await vi.waitFor(() => expect(bridge.emit).toHaveBeenCalledWith('output-theme', look));
    expect(bridge.invoke).not.toHaveBeenCalledWith('show_slide', expect.anything());

    slide = { kind: 'verse', title: 'John 3:16', body: 'For God so loved', sub: 'KJV' };
    send('output-ready', null);
    await vi.waitFor(() => expect(bridge.invoke).toHaveBeenCalledWith('show_slide', { ...slide, replay: true }));
    expect(onReady).toHaveBeenCalledTimes(2);
  });

  it('hands each key from the output window to the console', async () => {
    const { bridge, send } = installBridge();
    const keys: string[] = [];
    render(<Mounted current={() => ({ slide: null, look: mergeLook(null) })} onKey={(k) => keys.push(k)} />);
    await vi.waitFor(() => expect(bridge.listen).toHaveBeenCalledWith('projector-key', expect.any(Function)));
    send('projector-key', 'ArrowRight');
    send('projector-key', 'b');
    expect(keys).toEqual(['ArrowRight', 'b']);
  });
});
