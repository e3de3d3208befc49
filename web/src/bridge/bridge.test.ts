import { afterEach, describe, expect, it, vi } from 'vitest';
import { assetUrl, currentWindow, emitTo, invoke, listen, open } from '.';

type Fake = {
  invoke: ReturnType<typeof vi.fn>;
  listen: ReturnType<typeof vi.fn>;
  emit: ReturnType<typeof vi.fn>;
  emitTo: ReturnType<typeof vi.fn>;
};

function install(): Fake {
  const fake: Fake = {
    invoke: vi.fn(async () => null),
    listen: vi.fn(async () => async () => undefined),
    emit: vi.fn(async () => null),
    emitTo: vi.fn(async () => null),
  };
  (globalThis as unknown as { window: unknown }).window = { __orvane: fake };
  return fake;
}

afterEach(() => {
  delete (globalThis as unknown as { window?: unknown }).window;
});

describe('assetUrl', () => {
  it('uses the relay address the shell gives', () => {
    install();
    (globalThis as unknown as { window: { __orvane: { mediaBase?: string } } }).window.__orvane.mediaBase =
      'http://127.0.0.1:4000/abc';
    expect(assetUrl('/m/a b.mp4')).toBe('http://127.0.0.1:4000/abc/m/a%20b.mp4');
  });

  it.each([
    ['/home/op/media/clip.mp4', 'asset://localhost/home/op/media/clip.mp4'],
    ['/a b/É.mp4', 'asset://localhost/a%20b/%C3%89.mp4'],
    ['/x/100% #1?.jpg', 'asset://localhost/x/100%25%20%231%3F.jpg'],
    ['/m/a-b_c.d~e', 'asset://localhost/m/a-b_c.d~e'],
  ])('%s', (path, url) => {
    expect(assetUrl(path)).toBe(url);
  });
});

describe('invoke', () => {
  it('passes the command and its arguments and resolves with the value', async () => {
    const fake = install();
    fake.invoke.mockResolvedValueOnce([{ id: 'general-video' }]);
    await expect(invoke('media_folders')).resolves.toEqual([{ id: 'general-video' }]);
    expect(fake.invoke).toHaveBeenCalledWith('media_folders', {});
    await invoke('lookup', { input: 'John 3:16' });
    expect(fake.invoke).toHaveBeenLastCalledWith('lookup', { input: 'John 3:16' });
  });

  it('rejects with the core error text', async () => {
    const fake = install();
    fake.invoke.mockRejectedValueOnce('command nope not found');
    // @ts-expect-error not a command of the table
    await expect(invoke('nope')).rejects.toBe('command nope not found');
  });

  it('rejects with a text outside the shell', async () => {
    await expect(invoke('media_folders')).rejects.toMatch(/outside the Orvane shell/);
  });
});

describe('shell commands', () => {
  it('maps dialogs, window queries and page events onto the channel', async () => {
    const fake = install();
    await open({ multiple: true, filters: [{ name: 'Bibles', extensions: ['xml'] }] });
    expect(fake.invoke).toHaveBeenLastCalledWith('dialog.open', {
      multiple: true,
      filters: [{ name: 'Bibles', extensions: ['xml'] }],
    });
    await currentWindow.innerSize();
    expect(fake.invoke).toHaveBeenLastCalledWith('window.inner_size', {});
    await emitTo('output', 'output-theme', { a: 1 });
    expect(fake.emitTo).toHaveBeenCalledWith('output', 'output-theme', { a: 1 });
    const cb = () => undefined;
    await listen('slide', cb);
    expect(fake.listen).toHaveBeenCalledWith('slide', cb);
  });
});
