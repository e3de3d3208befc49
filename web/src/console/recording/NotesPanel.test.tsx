// @vitest-environment jsdom
import { act, render, screen } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import { installBridge } from '../../testing/fakeBridge';
import { ConsoleApp } from '../ConsoleApp';
import { Console } from '../shell';
import { freshPageEachTest } from '../../testing/pageTest';

const wait = (ms = 200) => act(async () => new Promise((r) => setTimeout(r, ms)));

function core(llm: { enabled: boolean } | null) {
  return async (cmd: string) => {
    if (cmd === 'llm_settings')
      return llm && { ...llm, protocol: 'openai', base_url: 'http://127.0.0.1:1/v1', model: 'glm', has_key: false };
    if (cmd === 'list_translations' || cmd === 'lookup_live') return [];
    return null;
  };
}

freshPageEachTest();

describe('Sermon notes', () => {
  it('without the AI: the invitation, then the title, the points and the last 8 notes', async () => {
    const { send } = installBridge(core({ enabled: false }));
    const c = new Console();
    render(<ConsoleApp console={c} />);
    await wait();
    const panel = () => screen.getByTestId('sermon-notes').textContent ?? '';
    expect(panel()).toContain(
      'Key lines and verses collect here. Turn on the AI summary in Settings for a real outline.',
    );
    act(() => send('transcript', { text: 'the title of my sermon is Grace Alone', ms: 1, seg: 1 }));
    act(() => send('transcript', { text: 'point one trust the Lord with all your heart', ms: 1, seg: 2 }));
    for (let i = 0; i < 10; i++)
      act(() =>
        send('transcript', {
          text: `line ${i} where the grace of God reaches every one of us in every place`,
          ms: 1,
          seg: 3 + i,
        }),
      );
    await wait();
    expect(panel()).toContain('Grace Alone');
    expect(panel()).toContain('1. trust the Lord with all your heart');
    expect(panel()).not.toContain('line 1 where');
    expect(panel()).toContain('line 2 where');
    expect(panel()).toContain('line 9 where');
    // The last title or point message is on the status line.
    expect(screen.getByTestId('status-line').textContent).toBe(
      'Point 1 registered: trust the Lord with all your heart',
    );
  });

  it('with the AI on and idle: the summary waits for Listen, and Summary now has nothing to show', async () => {
    installBridge(core({ enabled: true }));
    render(<ConsoleApp />);
    await wait();
    expect(screen.getByTestId('ai-status').textContent).toBe('Starts when you press Listen.');
    expect(screen.queryByTestId('update-now')).toBeNull();
    act(() => screen.getByTestId('summary-now').click());
    await wait(0);
    expect(screen.getByTestId('status-line').textContent).toBe('Nothing to summarize yet.');
  });
});
