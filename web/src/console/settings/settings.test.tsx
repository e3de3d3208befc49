// @vitest-environment jsdom
// The Settings page, the setup dialog and the Bibles page in the console with a fake core: the
// model line following its own download, the key block, the first-run check, closing the setup
// while it runs, and the translation import, edit and removal.
import { act, fireEvent, render, screen, within } from '@testing-library/react';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { installBridge } from '../../testing/fakeBridge';
import { KEYS } from '../../lib/storage';
import { ConsoleApp } from '../ConsoleApp';
import { freshPageEachTest } from '../../testing/pageTest';

type Extra = (cmd: string, args: Record<string, unknown>) => unknown;

const KJV = { id: 'kjv', name: 'King James Version', abbrev: 'KJV', edition: '', copyright: '', bundled: true };
const ELB = { id: 'elb', name: 'Elberfelder 1905', abbrev: '', edition: '', copyright: '', bundled: false };

function core(extra: Extra = () => undefined, o: { streaming?: boolean; library?: string } = {}) {
  let translations = [KJV];
  return async (cmd: string, args: unknown) => {
    const a = (args ?? {}) as Record<string, unknown>;
    const v = extra(cmd, a);
    if (v !== undefined) return v;
    switch (cmd) {
      case 'speech_engines':
        return { nemotron: o.streaming ?? true };
      case 'list_translations':
        return translations;
      case 'import_translation':
        translations = [KJV, ELB];
        return { id: 'elb', name: 'Elberfelder 1905', skipped_books: [], skipped_count: 0 };
      case 'remove_translation':
        translations = translations.filter((t) => t.id !== a.id);
        return null;
      case 'list_audio_inputs':
        return ['Null Output Monitor', 'USB Desk Feed'];
      case 'load_library':
        return o.library ?? '';
      case 'media_tools':
        return { ffmpeg: false };
      case 'has_deepgram_key':
        return false;
      default:
        return null;
    }
  };
}

let lastBridge: ReturnType<typeof installBridge> | null = null;

function start(extra?: Extra, o?: { streaming?: boolean; library?: string }) {
  const b = installBridge(core(extra, o));
  lastBridge = b;
  render(<ConsoleApp />);
  return b;
}

// Events reach the page once it has subscribed to them.
async function sent(b: ReturnType<typeof installBridge>, event: string, payload: unknown) {
  await vi.waitFor(() => expect(b.bridge.listen).toHaveBeenCalledWith(event, expect.any(Function)));
  await act(async () => {
    b.send(event, payload);
    await new Promise((r) => setTimeout(r, 120));
  });
}

const line = () => screen.getByTestId('model-line').textContent;
const calls = (b: ReturnType<typeof installBridge>, cmd: string) =>
  b.bridge.invoke.mock.calls.filter((c) => c[0] === cmd).map((c) => c[1]);

// jsdom's File cannot read itself as text or bytes; the web view's can.
if (typeof File.prototype.text !== 'function')
  File.prototype.text = function (this: File) {
    return new Promise<string>((resolve) => {
      const r = new FileReader();
      r.onload = () => resolve(String(r.result));
      r.readAsText(this);
    });
  };
if (typeof File.prototype.arrayBuffer !== 'function')
  File.prototype.arrayBuffer = function (this: File) {
    return new Promise<ArrayBuffer>((resolve) => {
      const r = new FileReader();
      r.onload = () => resolve(r.result as ArrayBuffer);
      r.readAsArrayBuffer(this);
    });
  };

freshPageEachTest();
beforeEach(() => {
  // Setup is done unless a case says otherwise, so the dialog stays out of the way.
  localStorage.setItem(KEYS.setupDone, '1');
});

describe('the speech model', () => {
  it('Load shows downloading…, the line follows only the chosen model, and errors are logged', async () => {
    const b = start();
    fireEvent.click(screen.getByTestId('tab-settings'));
    expect(line()).toBe('Press Load once to download or check the model. · quote matching: not loaded');
    fireEvent.click(screen.getByTestId('model-load'));
    expect(line()).toMatch(/^downloading… · /);
    expect(calls(b, 'ensure_model')).toEqual([{ model: 'base.en' }]);
    await sent(b, 'model-progress', { status: 'progress', loaded: 1572864, total: 10485760, model: 'base.en' });
    expect(line()).toMatch(/^downloading 2 \/ 10 MB · /);
    // Another download's events do not reach this line.
    await sent(b, 'model-progress', { status: 'error', error: 'disk full', model: 'nemotron-160' });
    await sent(b, 'model-ready', 'small.en');
    expect(line()).toMatch(/^downloading 2 \/ 10 MB · /);
    await sent(b, 'model-progress', { status: 'error', error: '', model: 'base.en' });
    expect(line()).toMatch(/^error: download failed · /);
    expect(b.bridge.invoke).toHaveBeenCalledWith('log_event', {
      level: 'error',
      message: 'model: error: download failed',
    });
    await sent(b, 'model-ready', 'base.en');
    expect(line()).toMatch(/^ready · base.en \(native\) · /);
  });

  it('a change of model is stored and empties the status; without the streaming engine there is no Nemotron', async () => {
    const b = start(undefined, { streaming: false });
    fireEvent.click(screen.getByTestId('tab-settings'));
    await vi.waitFor(() => expect(screen.queryByTestId('model-nemotron-160')).toBeNull());
    expect(screen.queryByTestId('model-nemotron-560')).toBeNull();
    await sent(b, 'model-ready', 'base.en');
    expect(line()).toMatch(/^ready/);
    fireEvent.click(screen.getByTestId('model-deepgram'));
    expect(localStorage.getItem(KEYS.model)).toBe('deepgram');
    expect(line()).toMatch(/^Online: nothing to download. · /);
  });

  it('the audio input chosen goes to Listen as the device, and the default as null', async () => {
    const b = start();
    fireEvent.click(screen.getByTestId('tab-settings'));
    const select = screen.getByTestId('audio-input') as HTMLSelectElement;
    await vi.waitFor(() =>
      expect(
        within(select)
          .getAllByRole('option')
          .map((o) => o.textContent),
      ).toEqual(['System default input', 'Null Output Monitor', 'USB Desk Feed']),
    );
    fireEvent.change(select, { target: { value: 'USB Desk Feed' } });
    await act(async () => fireEvent.click(screen.getByTestId('listen')));
    await act(async () => fireEvent.click(screen.getByTestId('listen')));
    fireEvent.change(select, { target: { value: '' } });
    await act(async () => fireEvent.click(screen.getByTestId('listen')));
    expect(calls(b, 'start_listening').map((a) => (a as { device: unknown }).device)).toEqual(['USB Desk Feed', null]);
  });

  it('names audio.wav for recordings when the converter is missing', async () => {
    start();
    fireEvent.click(screen.getByTestId('tab-settings'));
    await vi.waitFor(() => expect(screen.getByTestId('recordings-text').textContent).toContain('(audio.wav)'));
  });
});

describe('the online key', () => {
  it('goes from entry to saved, replacing and back, and is removed; a refused key stays typed', async () => {
    localStorage.setItem(KEYS.model, 'deepgram');
    const b = start((cmd, a) => {
      if (cmd === 'set_deepgram_key' && a.key === 'bad key')
        return Promise.reject('That does not look like a Deepgram API key.');
      return undefined;
    });
    fireEvent.click(screen.getByTestId('tab-settings'));
    const block = () => screen.getByTestId('key-block').dataset.state;
    expect(block()).toBe('entry');
    expect((screen.getByTestId('key-save') as HTMLButtonElement).disabled).toBe(true);
    fireEvent.change(screen.getByTestId('key-input'), { target: { value: 'bad key' } });
    await act(async () => fireEvent.click(screen.getByTestId('key-save')));
    expect(block()).toBe('entry');
    expect((screen.getByTestId('key-input') as HTMLInputElement).value).toBe('bad key');
    fireEvent.change(screen.getByTestId('key-input'), { target: { value: 'abc123' } });
    await act(async () => fireEvent.click(screen.getByTestId('key-save')));
    expect(block()).toBe('saved');
    fireEvent.click(screen.getByTestId('key-replace'));
    expect(block()).toBe('replacing');
    expect((screen.getByTestId('key-input') as HTMLInputElement).value).toBe('');
    fireEvent.click(screen.getByTestId('key-cancel'));
    expect(block()).toBe('saved');
    await act(async () => fireEvent.click(screen.getByTestId('key-remove')));
    expect(block()).toBe('entry');
    expect(calls(b, 'set_deepgram_key')).toEqual([{ key: 'bad key' }, { key: 'abc123' }, { key: '' }]);
  });
});

describe('the first-run setup', () => {
  it.each([
    ['an empty library opens the dialog', '', true, null],
    [
      'a library with songs marks setup done',
      JSON.stringify({ songs: [{ id: 'a', title: 'A', sections: [] }] }),
      false,
      '1',
    ],
  ])('%s', async (_, library, opens, stored) => {
    localStorage.removeItem(KEYS.setupDone);
    start(undefined, { library });
    await vi.waitFor(() => expect(calls(lastBridge!, 'load_library').length).toBeGreaterThan(0));
    await act(async () => await new Promise((r) => setTimeout(r, 20)));
    expect(screen.queryByTestId('setup-dialog') !== null).toBe(opens);
    expect(localStorage.getItem(KEYS.setupDone)).toBe(stored);
  });

  it('can be closed while it runs: the download goes on and its progress shows on the Settings line', async () => {
    const b = start();
    fireEvent.click(screen.getByTestId('tab-settings'));
    fireEvent.click(screen.getByTestId('run-setup'));
    const dialog = screen.getByTestId('setup-dialog');
    // Only Nemotron: the other chains have nothing to do.
    for (const id of ['ytdlp', 'veyra']) fireEvent.click(within(dialog).getByTestId(`setup-tick-${id}`));
    await act(async () => fireEvent.click(within(dialog).getByTestId('setup-start')));
    await vi.waitFor(() => expect(calls(b, 'ensure_model')).toEqual([{ model: 'nemotron-160' }]));
    expect(dialog.dataset.phase).toBe('running');
    expect((within(dialog).getByTestId('setup-tick-whisper') as HTMLInputElement).disabled).toBe(true);
    fireEvent.click(within(dialog).getByTestId('setup-skip'));
    expect(screen.queryByTestId('setup-dialog')).toBeNull();
    expect(localStorage.getItem(KEYS.setupDone)).toBe('1');
    await sent(b, 'model-progress', { status: 'progress', loaded: 3145728, total: 10485760, model: 'nemotron-160' });
    expect(line()).toMatch(/^downloading 3 \/ 10 MB · /);
    await sent(b, 'model-ready', 'nemotron-160');
    expect(line()).toMatch(/^ready · nemotron-160 \(native\)/);
    // The wait still ended as the setup asks: the streaming model is now the chosen one.
    expect(localStorage.getItem(KEYS.model)).toBe('nemotron-160');
    // Opened again it starts afresh.
    fireEvent.click(screen.getByTestId('run-setup'));
    expect(screen.getByTestId('setup-dialog').dataset.phase).toBe('before');
    expect(screen.getByTestId('setup-nemotron').dataset.state).toBe('none');
  });
});

describe('the Bibles page', () => {
  it('imports a file, makes it live, renames it in the dialog and removes it (live falls back to kjv)', async () => {
    let imported: () => void = () => undefined;
    let installed = false;
    const b = start((cmd) => {
      if (cmd === 'update_translation_info') return null;
      if (cmd === 'list_translations' && installed) return [KJV, ELB];
      if (cmd === 'remove_translation') installed = false;
      if (cmd === 'dialog.open') return '/home/op/Bibles/elb1905.xml';
      // Held until the test lets it go, to see the page while the core reads the file.
      if (cmd === 'import_translation')
        return new Promise((done) => {
          imported = () => {
            installed = true;
            done({ id: 'elb', name: 'Elberfelder 1905', skipped_books: [], skipped_count: 0 });
          };
        });
      return undefined;
    });
    fireEvent.click(screen.getByTestId('tab-bibles'));
    await vi.waitFor(() => expect(screen.getByTestId('translation-count').textContent).toBe('1 translations loaded.'));
    await act(async () => fireEvent.click(screen.getByTestId('import-translation')));
    // The chooser names Bible files; only the chosen path goes to the core, which reads the file.
    expect(calls(b, 'dialog.open')).toEqual([
      {
        title: 'Import a Bible translation',
        filters: [{ name: 'Bible files (.xml, .json)', extensions: ['xml', 'json'] }],
      },
    ]);
    await vi.waitFor(() => expect(calls(b, 'import_translation')).toEqual([{ path: '/home/op/Bibles/elb1905.xml' }]));
    expect(screen.getByTestId('status-line').textContent).toBe('Importing elb1905.xml…');
    expect(screen.getByTestId('import-translation').getAttribute('aria-busy')).toBe('true');
    // A second press while it runs starts nothing.
    await act(async () => fireEvent.click(screen.getByTestId('import-translation')));
    expect(calls(b, 'dialog.open')).toHaveLength(1);
    await act(async () => imported());
    await vi.waitFor(() =>
      expect(screen.getByTestId('status-line').textContent).toBe('Translation loaded: Elberfelder 1905'),
    );
    expect(screen.getByTestId('import-translation').getAttribute('aria-busy')).toBe('false');
    expect(calls(b, 'log_event').filter((c) => (c as { level: string }).level === 'warn')).toEqual([]);
    const row = screen.getByTestId('translations').querySelector('[data-id=elb]')!;
    expect(row.textContent).toContain('ELB');
    expect(row.textContent).toContain('No copyright notice yet.');

    fireEvent.click(screen.getByTestId('edit-elb'));
    fireEvent.change(screen.getByTestId('details-abbrev'), { target: { value: 'ELB' } });
    await act(async () => fireEvent.click(screen.getByTestId('details-save')));
    expect(calls(b, 'update_translation_info')).toEqual([
      { id: 'elb', name: 'Elberfelder 1905', abbrev: 'ELB', edition: '', copyright: '' },
    ]);
    expect(screen.queryByTestId('translation-details')).toBeNull();

    // The live translation is the imported one: removing it puts kjv back for every lookup.
    fireEvent.click(screen.getByTestId('edit-elb'));
    await act(async () => fireEvent.click(screen.getByTestId('details-remove')));
    expect(calls(b, 'remove_translation')).toEqual([{ id: 'elb' }]);
    await vi.waitFor(() => expect(screen.getByTestId('translation-count').textContent).toBe('1 translations loaded.'));
    fireEvent.click(screen.getByTestId('tab-live'));
    const find = screen.getByPlaceholderText('john 3 16 · psalm 91 1-2');
    fireEvent.change(find, { target: { value: 'john 3 16' } });
    expect(calls(b, 'lookup').at(-1)).toEqual({ input: 'john 3 16', translation: 'kjv' });
  });

  it('an import that left books out says which beside its status, as a warning the log keeps too', async () => {
    const b = start((cmd) => {
      if (cmd === 'dialog.open') return '/home/op/afr.xml';
      if (cmd === 'import_translation')
        return { id: 'afr', name: 'Afrikaans 1953', skipped_books: ['Psalms (numbered 89)'], skipped_count: 1 };
      return undefined;
    });
    fireEvent.click(screen.getByTestId('tab-bibles'));
    await act(async () => fireEvent.click(screen.getByTestId('import-translation')));
    await vi.waitFor(() =>
      expect(screen.getByTestId('status-line').textContent).toBe('Translation loaded: Afrikaans 1953'),
    );
    const warned = '1 book was left out of Afrikaans 1953: Psalms (numbered 89). Every other book was imported.';
    await vi.waitFor(() => expect(calls(b, 'log_event')).toContainEqual({ level: 'warn', message: warned }));
    expect(await screen.findByText(warned)).toBeTruthy();
  });

  it('a failed save or removal leaves the dialog open; a failed import says so without "Error: "', async () => {
    start((cmd) => {
      if (cmd === 'update_translation_info') return Promise.reject('the translation is gone');
      if (cmd === 'remove_translation') return Promise.reject('built-in translations cannot be removed');
      if (cmd === 'import_translation') return Promise.reject('Error: not a Bible file');
      if (cmd === 'dialog.open') return ['/home/op/x.json'];
      if (cmd === 'list_translations') return [KJV, ELB];
      return undefined;
    });
    fireEvent.click(screen.getByTestId('tab-bibles'));
    await vi.waitFor(() => screen.getByTestId('edit-elb'));
    fireEvent.click(screen.getByTestId('edit-elb'));
    await act(async () => fireEvent.click(screen.getByTestId('details-save')));
    await act(async () => fireEvent.click(screen.getByTestId('details-remove')));
    expect(screen.getByTestId('translation-details')).toBeTruthy();
    fireEvent.keyDown(screen.getByTestId('translation-details'), { key: 'Escape' });
    await act(async () => fireEvent.click(screen.getByTestId('import-translation')));
    await vi.waitFor(() =>
      expect(screen.getByTestId('status-line').textContent).toBe('Import failed: not a Bible file'),
    );
    expect(screen.getByTestId('import-translation').getAttribute('aria-busy')).toBe('false');
  });
});
