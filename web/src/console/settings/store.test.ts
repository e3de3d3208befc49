import { describe, expect, it, vi } from 'vitest';
import { KEYS, Prefs, type KeyValueStore } from '../../lib/storage';
import { SettingsState } from './store';

function state(model = 'base.en') {
  const data: Record<string, string> = {};
  const kv: KeyValueStore = {
    getItem: (k) => data[k] ?? null,
    setItem: (k, v) => void (data[k] = v),
    removeItem: (k) => void delete data[k],
  };
  let chosen = model;
  const log = vi.fn();
  const s = new SettingsState({
    api: {
      ensureModel: vi.fn(async () => null),
      setKey: vi.fn(async () => null),
      mediaTools: vi.fn(async () => ({ ffmpeg: true, thumbnailHost: 'i.ytimg.com' })),
      openRecordings: vi.fn(async () => null),
      openLogFolder: vi.fn(async () => null),
      openUrl: vi.fn(async () => null),
    },
    prefs: new Prefs(() => kv),
    model: () => chosen,
    setModel: (m) => void (chosen = m),
    log,
    notice: { success: vi.fn(), error: vi.fn() },
  });
  return { s, data, log, status: () => s.view.get().status };
}

describe('the model line through a setup run', () => {
  it('shows the backup download, then returns to the chosen model once the backup is ready', () => {
    const { s, data, status } = state();
    // The setup's Nemotron wait: followed, ready, chosen (its ready text stays).
    s.follow('nemotron-160');
    s.onProgress({ status: 'progress', loaded: 1048576, total: 2097152, model: 'nemotron-160' });
    expect(status()).toBe('downloading 1 / 2 MB');
    s.onReady('nemotron-160');
    s.chooseModel('nemotron-160');
    expect(status()).toBe('ready · nemotron-160 (native)');
    expect(data[KEYS.model]).toBe('nemotron-160');
    // Then the Whisper backup.
    s.follow('base.en');
    s.onProgress({ status: 'unpacking', model: 'base.en' });
    expect(status()).toBe('unpacking');
    s.onReady('base.en');
    expect(status()).toBe('ready · nemotron-160 (native)');
  });

  it('a model the operator chose and loaded shows its own ready text', () => {
    const { s, status } = state('small.en');
    s.load();
    expect(status()).toBe('downloading…');
    s.onReady('small.en');
    expect(status()).toBe('ready · small.en (native)');
  });
});
