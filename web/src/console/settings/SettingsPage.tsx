import { useMemo, useState } from 'react';
import { Switch } from 'radix-ui';
import { X } from 'lucide-react';
import { modelGroups, modelLine, recordingsText } from '../../lib/modelStatus';
import { applyMode, BUILT_IN_THEMES, THEME_EDITOR_ORIGIN, themeDots, type ConsoleTheme } from '../../lib/theme';
import { useStore } from '../../state/store';
import { AiPanel } from '../recording';
import { notify } from '../notices';
import { useConsole, useListening, useLists, usePreferences } from '../context';
import { useSettings } from './store';
import { ThemeControls } from './theme';
import { button, card, field, heading, note, primary } from '../../ui/classes';
import { settingsStore } from './use';
import { setupStore } from '../setup';

// Where "Open the theme editor" goes (a setting of ours, like the other outside addresses).
const THEME_EDITOR_URL = `${THEME_EDITOR_ORIGIN}/editor/theme`;

// The Settings page: the console look, the speech model and its key, the audio input on the left;
// the AI block, the recordings and the log on the right.
export function SettingsPage() {
  return (
    <div className="grid h-full grid-cols-2 gap-4 overflow-y-auto p-5" data-testid="settings">
      <div className="flex flex-col gap-4">
        <AppLook />
        <SpeechModel />
        <AudioInput />
      </div>
      <div className="flex flex-col gap-4">
        <section className={card} data-testid="ai-settings">
          <h2 className={heading}>AI summary</h2>
          <AiPanel />
        </section>
        <Recordings />
        <SetupAndProblems />
      </div>
    </div>
  );
}

function AppLook() {
  const c = useConsole();
  const mode = usePreferences((p) => p.mode);
  const controls = useMemo(() => new ThemeControls(c.prefs, document, (url) => fetch(url)), [c]);
  const current = useStore(controls.view, (v) => v.current);
  const users = useStore(controls.view, (v) => v.users);
  const [text, setText] = useState('');
  const [name, setName] = useState('');
  const [busy, setBusy] = useState(false);

  const setMode = (dark: boolean) => {
    const m = dark ? 'dark' : 'light';
    applyMode(document, c.prefs, m);
    c.preferences.update({ mode: m });
  };
  const save = async () => {
    setBusy(true);
    const r = await controls.importAndApply(text, name);
    setBusy(false);
    if (!r.ok) {
      notify.error(r.error);
      return;
    }
    setText('');
    setName('');
    notify.success(`Saved and applied: ${r.name}`);
  };
  const openEditor = () =>
    c
      .store(settingsStore)
      .api.openUrl(THEME_EDITOR_URL)
      .catch((e: unknown) => notify.error(String(e)));

  return (
    <section className={card} data-testid="app-look">
      <h2 className={heading}>App look (this console)</h2>
      <label className="mb-3 flex items-center gap-2 text-sm">
        <Switch.Root
          checked={mode === 'dark'}
          onCheckedChange={setMode}
          data-testid="dark-mode"
          className="relative h-5 w-9 rounded-full bg-input data-[state=checked]:bg-primary focus-visible:outline-2 focus-visible:outline-ring"
        >
          <Switch.Thumb className="block h-4 w-4 translate-x-0.5 rounded-full bg-background transition-transform data-[state=checked]:translate-x-[18px]" />
        </Switch.Root>
        Dark mode
      </label>
      <div className={`${note} mb-1`}>Built in</div>
      <div className="mb-3 flex flex-wrap gap-1.5">
        {BUILT_IN_THEMES.map((t) => (
          <ThemeButton key={t.name} theme={t} current={current.name === t.name} onPick={() => controls.apply(t)} />
        ))}
      </div>
      <div className={`${note} mb-1`}>Your themes</div>
      <div className="mb-3 flex flex-wrap gap-1.5" data-testid="user-themes">
        {users.length === 0 ? (
          <span className={note}>None yet. Themes you add below are kept here.</span>
        ) : (
          users.map((t) => (
            <span key={t.name} className="flex items-center">
              <ThemeButton theme={t} current={current.name === t.name} onPick={() => controls.apply(t)} dots />
              <button
                className="ml-0.5 rounded p-1 text-muted-foreground hover:text-destructive focus-visible:outline-2 focus-visible:outline-ring"
                title={`Remove ${t.name}`}
                aria-label={`Remove ${t.name}`}
                data-testid={`theme-remove-${t.name}`}
                onClick={() => controls.remove(t.name)}
              >
                <X className="h-3.5 w-3.5" />
              </button>
            </span>
          ))
        )}
      </div>
      <textarea
        rows={3}
        className={field}
        value={text}
        onChange={(e) => setText(e.target.value)}
        placeholder="Paste a theme link from the theme editor, or the CSS from its code panel"
        data-testid="theme-text"
      />
      <div className="mt-2 flex gap-2">
        <input
          className={field}
          value={name}
          onChange={(e) => setName(e.target.value)}
          placeholder="Name (optional)"
          data-testid="theme-name"
        />
        <button
          className={`${primary} shrink-0`}
          disabled={!text.trim() || busy}
          onClick={() => void save()}
          data-testid="theme-save"
        >
          Save and apply
        </button>
      </div>
      <button
        className="mt-2 text-xs text-primary underline"
        onClick={() => void openEditor()}
        data-testid="theme-editor"
      >
        Open the theme editor
      </button>
    </section>
  );
}

function ThemeButton(p: { theme: ConsoleTheme; current: boolean; onPick: () => void; dots?: boolean }) {
  return (
    <button
      onClick={p.onPick}
      aria-pressed={p.current}
      data-testid={`theme-${p.theme.name}`}
      className={`flex items-center gap-1.5 rounded-md border px-2.5 py-1 text-sm focus-visible:outline-2 focus-visible:outline-ring ${
        p.current ? 'border-primary bg-accent text-accent-foreground' : 'border-border'
      }`}
    >
      {p.dots &&
        themeDots(p.theme).map((colour, i) => (
          <span key={i} className="h-2.5 w-2.5 rounded-full border border-border" style={{ background: colour }} />
        ))}
      {p.theme.name}
    </button>
  );
}

function SpeechModel() {
  const c = useConsole();
  const s = c.store(settingsStore);
  const model = useListening((l) => l.model);
  const streaming = useSettings(s, (v) => v.engines.nemotron);
  const status = useSettings(s, (v) => v.status);
  const quote = useSettings(s, (v) => v.quoteStatus);
  return (
    <section className={card} data-testid="speech-model">
      <h2 className={heading}>Speech model</h2>
      <div className="flex flex-col gap-3" role="radiogroup" aria-label="Speech model">
        {modelGroups(streaming).map((g) => (
          <fieldset key={g.heading}>
            <legend className={`${note} mb-1`}>{g.heading}</legend>
            {g.models.map((m) => (
              <label key={m.id} className="flex items-center gap-2 py-0.5 text-sm">
                <input
                  type="radio"
                  name="speech-model"
                  value={m.id}
                  checked={model === m.id}
                  onChange={() => s.chooseModel(m.id)}
                  data-testid={`model-${m.id}`}
                  className="accent-primary"
                />
                {m.label}
              </label>
            ))}
          </fieldset>
        ))}
      </div>
      <div className="mt-3 flex items-center gap-3">
        <button className={primary} onClick={() => s.load()} data-testid="model-load">
          Load
        </button>
        <span className="text-sm text-muted-foreground" data-testid="model-line">
          {modelLine(status, model, quote)}
        </span>
      </div>
      {model === 'deepgram' && <KeyBlock />}
    </section>
  );
}

function KeyBlock() {
  const s = useConsole().store(settingsStore);
  const stored = useSettings(s, (v) => v.keyStored);
  const replacing = useSettings(s, (v) => v.replacing);
  const [key, setKey] = useState('');
  const block = stored && !replacing ? 'saved' : stored ? 'replacing' : 'entry';
  const save = async () => {
    if (await s.saveKey(key)) setKey('');
  };
  return (
    <div className="mt-4 border-t border-border pt-3" data-testid="key-block" data-state={block}>
      {block === 'saved' ? (
        <div className="flex items-center gap-2 text-sm">
          <span className="flex-1" data-testid="key-saved">
            Deepgram key saved on this computer. Nothing more to do.
          </span>
          <button className={button} onClick={() => s.replaceKey()} data-testid="key-replace">
            Replace
          </button>
          <button className={button} onClick={() => void s.removeKey()} data-testid="key-remove">
            Remove
          </button>
        </div>
      ) : (
        <form
          className="flex gap-2"
          onSubmit={(e) => {
            e.preventDefault();
            if (key.trim()) void save();
          }}
        >
          <input
            type="password"
            autoComplete="off"
            className={field}
            value={key}
            onChange={(e) => setKey(e.target.value)}
            placeholder="Paste your Deepgram API key"
            data-testid="key-input"
          />
          <button type="submit" className={`${primary} shrink-0`} disabled={!key.trim()} data-testid="key-save">
            Save key
          </button>
          {block === 'replacing' && (
            <button type="button" className={button} onClick={() => s.cancelReplace()} data-testid="key-cancel">
              Cancel
            </button>
          )}
        </form>
      )}
      <p className={`${note} mt-2`}>
        Sermon audio is sent to Deepgram while listening. About $0.50 per hour of listening.
      </p>
    </div>
  );
}

function AudioInput() {
  const s = useConsole().store(settingsStore);
  const inputs = useLists((l) => l.audioInputs);
  const device = useSettings(s, (v) => v.device);
  return (
    <section className={card}>
      <h2 className={heading}>
        <label htmlFor="audio-input">Audio input</label>
      </h2>
      <select
        id="audio-input"
        className={field}
        value={device}
        onChange={(e) => s.setDevice(e.target.value)}
        data-testid="audio-input"
      >
        <option value="">System default input</option>
        {inputs.map((name) => (
          <option key={name} value={name}>
            {name}
          </option>
        ))}
      </select>
      <p className={`${note} mt-2`}>
        Use the sound desk feed if you have one. Changes apply the next time you press Listen.
      </p>
    </section>
  );
}

function Recordings() {
  const c = useConsole();
  const converter = useSettings(c.store(settingsStore), (v) => v.converter);
  const open = () =>
    c
      .store(settingsStore)
      .api.openRecordings()
      .catch((e: unknown) => notify.error(String(e)));
  return (
    <section className={card}>
      <h2 className={heading}>Recordings</h2>
      <button className={button} onClick={() => void open()} data-testid="open-recordings">
        Open recordings folder
      </button>
      <p className={`${note} mt-2`} data-testid="recordings-text">
        {recordingsText(converter)}
      </p>
    </section>
  );
}

function SetupAndProblems() {
  const c = useConsole();
  const openLog = () =>
    c
      .store(settingsStore)
      .api.openLogFolder()
      .catch((e: unknown) => notify.error(String(e)));
  return (
    <section className={card}>
      <h2 className={heading}>Setup and problems</h2>
      <div className="flex gap-2">
        <button className={button} onClick={() => c.store(setupStore).open()} data-testid="run-setup">
          Run setup again
        </button>
        <button className={button} onClick={() => void openLog()} data-testid="open-log-folder">
          Open log folder
        </button>
      </div>
      <p className={`${note} mt-2`}>
        Errors are written to orvane.log in the log folder. Send that file when reporting a problem.
      </p>
    </section>
  );
}
