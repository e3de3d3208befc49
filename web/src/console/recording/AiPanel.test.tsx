// @vitest-environment jsdom
import { act, fireEvent, render, screen } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import { installBridge } from '../../testing/fakeBridge';
import { Tooltip } from 'radix-ui';
import { Console, ConsoleContext } from '../shell';
import { AiPanel } from './AiPanel';
import { freshPageEachTest } from '../../testing/pageTest';

const wait = (ms = 50) => act(async () => new Promise((r) => setTimeout(r, ms)));

function rig(stored: { has_key: boolean; base_url?: string; model?: string }, fail: string | null = null) {
  const saved: Record<string, unknown>[] = [];
  let s = { enabled: false, protocol: '', base_url: '', model: '', ...stored };
  const { bridge } = installBridge(async (cmd, args) => {
    if (cmd === 'llm_settings') return s;
    if (cmd === 'set_llm_settings') {
      if (fail) throw fail;
      const a = args as { enabled: boolean; protocol: string; baseUrl: string; model: string; apiKey: string | null };
      saved.push(a);
      s = { ...s, enabled: a.enabled, protocol: a.protocol, base_url: a.baseUrl, model: a.model };
      if (a.apiKey !== null) s.has_key = a.apiKey !== '';
      return null;
    }
    return null;
  });
  const c = new Console();
  render(
    <Tooltip.Provider>
      <ConsoleContext.Provider value={c}>
        <AiPanel />
      </ConsoleContext.Provider>
    </Tooltip.Provider>,
  );
  return { saved, bridge, c };
}

const value = (id: string) => (screen.getByTestId(id) as HTMLInputElement).value;
const change = (id: string, v: string) => fireEvent.change(screen.getByTestId(id), { target: { value: v } });

freshPageEachTest();

describe('the AI settings panel', () => {
  it('offers the five presets in order; one fills protocol, address and model, and shows its note', async () => {
    rig({ has_key: false, model: 'mine' });
    await wait();
    const options = [...(screen.getByTestId('ai-preset') as HTMLSelectElement).options].map((o) => o.text);
    expect(options).toEqual([
      'Choose a service to fill in the address',
      'Z.ai (GLM)',
      'Anthropic (Claude)',
      'OpenAI',
      'Ollama on this computer',
      'LM Studio on this computer',
    ]);
    change('ai-preset', 'anthropic');
    expect([value('ai-protocol'), value('ai-address'), value('ai-model')]).toEqual([
      'anthropic',
      'https://api.anthropic.com',
      'claude-haiku-5-5',
    ]);
    // A preset without a model leaves the model field as it is.
    change('ai-preset', 'openai');
    expect([value('ai-protocol'), value('ai-address'), value('ai-model')]).toEqual([
      'openai',
      'https://api.openai.com/v1',
      'claude-haiku-5-5',
    ]);
    expect(screen.getByTestId('ai-panel').textContent).toContain('Type the model name from your OpenAI account.');
    change('ai-address', 'http://127.0.0.1:8080/v1');
    expect(value('ai-address')).toBe('http://127.0.0.1:8080/v1');
  });

  it('a blank key keeps the stored one, Remove clears it, and the console takes the new settings', async () => {
    const r = rig({ has_key: true, base_url: 'https://api.z.ai/api/paas/v4', model: 'glm-5.3-flash' });
    await wait();
    expect(screen.getByTestId('ai-key-saved').textContent).toContain('Saved');
    fireEvent.click(screen.getByTestId('ai-enabled'));
    fireEvent.click(screen.getByTestId('ai-save'));
    await wait();
    expect(r.saved[0]).toEqual({
      enabled: true,
      protocol: 'openai',
      baseUrl: 'https://api.z.ai/api/paas/v4',
      model: 'glm-5.3-flash',
      apiKey: null,
    });
    expect(r.c.recording.llm.get().enabled).toBe(true);
    fireEvent.click(screen.getByTestId('ai-key-replace'));
    change('ai-key', 'new-key');
    fireEvent.click(screen.getByTestId('ai-save'));
    await wait();
    expect(r.saved[1].apiKey).toBe('new-key');
    // The replace mode ends with the save.
    expect(screen.getByTestId('ai-key-saved')).toBeTruthy();
    fireEvent.click(screen.getByTestId('ai-key-remove'));
    await wait();
    expect(r.saved[2].apiKey).toBe('');
    expect(screen.getByTestId('ai-key')).toBeTruthy();
  });
});
