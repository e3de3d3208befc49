import { useEffect, useState } from 'react';
import type { LlmSettings } from '../../bridge';
import { AI_PRESETS, testReplyNotice, TEST_REQUEST } from '../../lib/aiPresets';
import { notify } from '../notices';
import { NO_LLM, errorText } from './api';
import { useConsole } from '../context';
import { recordingStore } from './use';

const field = 'rounded-md border border-input bg-transparent px-2.5 py-1.5 text-sm outline-none focus:border-ring';
const button = 'rounded-md px-3 py-1.5 text-sm focus:outline-none focus:ring-2 focus:ring-ring disabled:opacity-50';

// The AI summary's settings, for the Settings page: which service, its address, the model and
// the key (kept by the core in the system keyring; the page only learns whether one is stored).
export function AiPanel() {
  const c = useConsole();
  const flow = c.store(recordingStore);
  const [s, setS] = useState<LlmSettings>(NO_LLM);
  const [preset, setPreset] = useState('');
  const [key, setKey] = useState('');
  const [replacing, setReplacing] = useState(false);
  const [testing, setTesting] = useState(false);

  useEffect(() => {
    let live = true;
    // loadSettings answers the defaults when the core cannot be asked.
    void flow.loadSettings().then((got) => live && setS(got));
    return () => {
      live = false;
    };
  }, [flow]);

  const note = AI_PRESETS.find((p) => p.id === preset)?.note;

  const save = async (apiKey: string | null): Promise<boolean> => {
    try {
      const fresh = await flow.saveSettings({
        enabled: s.enabled,
        protocol: s.protocol || 'openai',
        baseUrl: s.base_url,
        model: s.model,
        apiKey,
      });
      setS(fresh);
      setKey('');
      setReplacing(false);
      return true;
    } catch (e) {
      notify.error(errorText(e));
      return false;
    }
  };
  // A blank key field keeps the stored key; Remove is the one way to clear it.
  const typedKey = () => (key.trim() === '' ? null : key);

  const test = async () => {
    setTesting(true);
    try {
      if (!(await save(typedKey()))) return;
      const reply = await flow.complete(TEST_REQUEST);
      notify.success(testReplyNotice(reply));
    } catch (e) {
      notify.error(errorText(e));
    } finally {
      setTesting(false);
    }
  };

  const keyStored = s.has_key && !replacing;
  return (
    <div className="flex max-w-xl flex-col gap-3 text-sm" data-testid="ai-panel">
      <label className="flex items-center gap-2">
        <input
          type="checkbox"
          role="switch"
          checked={s.enabled}
          data-testid="ai-enabled"
          onChange={(e) => setS({ ...s, enabled: e.target.checked })}
        />
        Write a live summary of the sermon
      </label>
      <label className="flex flex-col gap-1">
        Start from
        <select
          className={field}
          value={preset}
          data-testid="ai-preset"
          onChange={(e) => {
            const p = AI_PRESETS.find((x) => x.id === e.target.value);
            setPreset(e.target.value);
            if (p) setS({ ...s, protocol: p.protocol, base_url: p.address, model: p.model || s.model });
          }}
        >
          <option value="" disabled>
            Choose a service to fill in the address
          </option>
          {AI_PRESETS.map((p) => (
            <option key={p.id} value={p.id}>
              {p.name}
            </option>
          ))}
        </select>
        {note && <span className="text-xs text-muted-foreground">{note}</span>}
      </label>
      <label className="flex flex-col gap-1">
        Speaks
        <select
          className={field}
          value={s.protocol || 'openai'}
          data-testid="ai-protocol"
          onChange={(e) => setS({ ...s, protocol: e.target.value })}
        >
          <option value="openai">OpenAI-compatible (chat completions)</option>
          <option value="anthropic">Anthropic-compatible (messages)</option>
        </select>
      </label>
      <label className="flex flex-col gap-1">
        Address
        <input
          className={field}
          value={s.base_url}
          placeholder="https://api.example.com/v1"
          data-testid="ai-address"
          onChange={(e) => setS({ ...s, base_url: e.target.value })}
        />
      </label>
      <label className="flex flex-col gap-1">
        Model
        <input
          className={field}
          value={s.model}
          placeholder="model name"
          data-testid="ai-model"
          onChange={(e) => setS({ ...s, model: e.target.value })}
        />
      </label>
      <div className="flex flex-col gap-1">
        API key
        {keyStored ? (
          <div className="flex items-center gap-2" data-testid="ai-key-saved">
            <span className="text-muted-foreground">Saved</span>
            <button
              className={`${button} bg-secondary`}
              data-testid="ai-key-replace"
              onClick={() => setReplacing(true)}
            >
              Replace
            </button>
            <button className={`${button} bg-secondary`} data-testid="ai-key-remove" onClick={() => void save('')}>
              Remove
            </button>
          </div>
        ) : (
          <input
            type="password"
            className={field}
            value={key}
            placeholder="blank for a server on this computer"
            data-testid="ai-key"
            autoComplete="off"
            onChange={(e) => setKey(e.target.value)}
          />
        )}
      </div>
      <div className="flex gap-2">
        <button
          className={`${button} bg-primary text-primary-foreground`}
          data-testid="ai-save"
          onClick={() => void save(typedKey())}
        >
          Save
        </button>
        <button
          className={`${button} bg-secondary`}
          disabled={testing}
          data-testid="ai-test"
          onClick={() => void test()}
        >
          {testing ? 'Testing…' : 'Save and test'}
        </button>
      </div>
      <p className="text-xs text-muted-foreground">
        While you listen, the transcript and the verses shown go to this service every minute or two, and the summary
        appears under Sermon notes. At Stop the session folder gets summary.md (the AI summary), verses.md (only the
        verses shown) and transcript.txt (the full transcript) next to the recording.
      </p>
    </div>
  );
}
