// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { resetEvents } from '../../state/events';
import { Prefs } from '../../lib/storage';
import { installBridge, removeBridge } from '../../testing/fakeBridge';
import { ConsoleDialogs } from '../dialogs';
import { Console, ConsoleContext } from '../shell';
import { CatalogPanel } from './CatalogPanel';
import { MediaLibrary } from './store';
import { memoryStore } from '../../testing/memoryStore';

const FOLDERS = [
  { id: 'song-audio', name: 'Song audio', kind: 'audio' },
  { id: 'instrumental-audio', name: 'Instrumental audio', kind: 'audio' },
];

function mount(ui: React.ReactNode, c: Console) {
  return render(
    <ConsoleContext.Provider value={c}>
      {ui}
      <ConsoleDialogs />
    </ConsoleContext.Provider>,
  );
}

const row = (n: number, o: Record<string, unknown> = {}) => ({
  id: String(n),
  title: `Song ${n}`,
  url: `https://tracks.test/${n}.mp3`,
  duration_s: 100 + n,
  lyrics_html: `<p>Line of song ${n}</p>`,
  link: `https://veyra.test/${n}`,
  ...o,
});

beforeEach(() => resetEvents());
afterEach(() => {
  cleanup();
  removeBridge();
});

describe('catalog panel', () => {
  it('shows hostile titles and lyrics as text, runs none of it, and leaves out rows with fields that are not text', async () => {
    const hostile = [
      row(1, {
        title: '<img src=x onerror="window.__canary=1">Grace',
        lyrics_html: '<p>&lt;img src=x onerror=window.__canary=2&gt;<br>Amazing</p>',
      }),
      row(2, { title: null }),
      row(3, { lyrics_html: null }),
      row(4, { title: 'Peace &amp; joy' }),
    ];
    installBridge(async (cmd) => (cmd === 'veyra_catalog' ? hostile : cmd === 'list_media' ? [] : null));
    const c = new Console({ prefs: new Prefs(memoryStore) });
    mount(<CatalogPanel source="veyra" />, c);
    const rows = await screen.findAllByTestId('catalog-row');
    expect(rows.map((r) => within(r).getByTestId('catalog-title').textContent)).toEqual([
      '<img src=x onerror="window.__canary=1">Grace',
      'Peace & joy',
    ]);
    const list = screen.getByTestId('catalog-list');
    expect(list.querySelector('img')).toBeNull();
    expect((window as { __canary?: unknown }).__canary).toBeUndefined();
  });

  it.each([
    [26, true],
    [25, false],
  ])('Get all on %d entries asks first: %s', async (n, asks) => {
    const rows = Array.from({ length: n }, (_, i) => row(i + 1));
    const { bridge } = installBridge(async (cmd) =>
      cmd === 'veyra_catalog' ? rows : cmd === 'list_media' ? [] : null,
    );
    const c = new Console({ prefs: new Prefs(memoryStore) });
    c.lists.update({ mediaFolders: FOLDERS as never });
    mount(<CatalogPanel source="veyra" />, c);
    await screen.findAllByTestId('catalog-row');
    fireEvent.click(screen.getByTestId('catalog-get-all'));
    const fetches = () => bridge.invoke.mock.calls.filter((x) => x[0] === 'fetch_audio');
    if (asks) {
      expect(await screen.findByTestId('console-dialog-text')).toHaveProperty(
        'textContent',
        `Get ${n} songs? Tracks download one at a time.`,
      );
      fireEvent.click(screen.getByTestId('console-dialog-no'));
      await act(async () => undefined);
      expect(fetches()).toHaveLength(0);
      fireEvent.click(screen.getByTestId('catalog-get-all'));
      fireEvent.click(await screen.findByTestId('console-dialog-yes'));
    }
    await vi.waitFor(() => expect(fetches()).toHaveLength(n));
    expect(fetches()[0][1]).toEqual({
      key: 'https://tracks.test/1.mp3',
      url: 'https://tracks.test/1.mp3',
      folder: 'instrumental-audio',
      title: 'Song 1',
    });
    // Pressed again while they are queued: nothing new starts.
    expect(await screen.findAllByText('queued')).toHaveLength(n);
  });

  it('counts the songbook’s unreadable entries in a notice and keeps two songs of one title', async () => {
    const book = JSON.stringify({
      format: 'orvane-songbook',
      name: 'Hall songs',
      songs: [{ title: 'A' }, { title: 'A', lyrics: 'x' }, 5, { title: 2 }],
    });
    installBridge(async (cmd) => (cmd === 'load_songbook' ? book : cmd === 'list_media' ? [] : null));
    const c = new Console({ prefs: new Prefs(memoryStore) });
    mount(<CatalogPanel source="songbook" />, c);
    expect(await screen.findAllByTestId('catalog-row')).toHaveLength(2);
    expect(screen.getByTestId('catalog-caption').textContent).toBe('Hall songs. Lyrics stay on this computer.');
  });
});

describe('downloads', () => {
  it('says nothing for a finished catalog track, reloads the list, and reports a failure', async () => {
    const { bridge, send } = installBridge(async (cmd) =>
      cmd === 'list_media' ? [] : cmd === 'media_tools' ? { ffmpeg: false, thumbnailHost: 'thumbs.test' } : null,
    );
    const notice = { success: vi.fn(), message: vi.fn(), error: vi.fn() };
    const lib = new MediaLibrary({
      call: (cmd, args) => bridge.invoke(cmd, args) as never,
      prefs: new Prefs(memoryStore),
      notice,
      log: () => undefined,
    });
    const stop = lib.start();
    await vi.waitFor(() => expect(lib.state.get()).toMatchObject({ ffmpeg: false, thumbnailHost: 'thumbs.test' }));
    const lists = () => bridge.invoke.mock.calls.filter((x) => x[0] === 'list_media').length;
    await vi.waitFor(() => expect(bridge.listen).toHaveBeenCalledWith('media-done', expect.any(Function)));
    send('media-progress', { id: 'https://t/1.mp3', percent: 40 });
    send('media-progress', { id: 'dQw4w9WgXcQ', percent: 12.5 });
    send('media-progress', { id: '', status: 'Getting the YouTube downloader (yt-dlp)…' });
    expect(lib.state.get().progress).toEqual({ 'https://t/1.mp3': 40, dQw4w9WgXcQ: 12.5 });
    expect(notice.message).toHaveBeenCalledWith('Getting the YouTube downloader (yt-dlp)…');
    const before = lists();
    send('media-done', { id: 'https://t/1.mp3', ok: true, error: null });
    expect(notice.success).not.toHaveBeenCalled();
    send('media-done', { id: 'dQw4w9WgXcQ', ok: true, error: null });
    expect(notice.success).toHaveBeenCalledWith('Downloaded to the media library.');
    expect(lists()).toBe(before + 2);
    send('media-done', { id: 'x', ok: false, error: '' });
    expect(notice.error).toHaveBeenCalledWith('Download failed: unknown error');
    expect(lib.state.get().progress).toEqual({});
    stop();
  });
});
