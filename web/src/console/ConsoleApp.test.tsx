// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { resetEvents } from '../state/events';
import { installBridge, removeBridge } from '../testing/fakeBridge';
import { KEYS } from '../lib/storage';
import { ConsoleApp } from './ConsoleApp';
import { Console } from './shell';
import type { SoundPlayer } from './projector/videoSound';
import { freshPageEachTest, quietSound } from '../testing/pageTest';

const JOHN_316 = {
  label: 'John 3:16',
  text: 'For God so loved the world',
  reference: { book: 42, chapter: 3, verse: 16, end_verse: null },
  translation: 'King James Version',
};

function core(extra: (cmd: string, args: Record<string, unknown>) => unknown = () => undefined) {
  return async (cmd: string, args: unknown) => {
    const a = (args ?? {}) as Record<string, unknown>;
    const v = extra(cmd, a);
    if (v !== undefined) return v instanceof Promise ? v : v;
    switch (cmd) {
      case 'media_folders':
        return [{ id: 'song-audio', name: 'Song audio', kind: 'audio' }];
      case 'list_translations':
        return [{ id: 'kjv', name: 'King James Version', abbrev: 'KJV', edition: '', copyright: '', bundled: true }];
      case 'speech_engines':
        return { nemotron: false };
      case 'show_slide':
        return { kind: a.kind, title: a.title, body: a.body, sub: a.sub };
      case 'show_verse': {
        const h = a.hit as typeof JOHN_316;
        return { kind: 'verse', title: h.label, body: h.text, sub: h.translation };
      }
      default:
        return null;
    }
  };
}

afterEach(() => {
  vi.useRealTimers();
});
freshPageEachTest();

describe('ConsoleApp', () => {
  it('has the six pages, the hint on the status line, and the media folders on the Media page', async () => {
    // Set up before: an empty library would open the first-run dialog over the tabs.
    localStorage.setItem('orvane-setup-done', '1');
    installBridge(core());
    render(<ConsoleApp />);
    expect(screen.getAllByRole('tab').map((t) => t.textContent)).toEqual([
      'Live',
      'Service',
      'Media',
      'Look',
      'Bibles',
      'Settings',
    ]);
    expect(screen.getByTestId('status-line').textContent).toContain('Speak a reference and it shows at once.');
    fireEvent.click(screen.getByRole('tab', { name: 'Media' }));
    expect(await screen.findByText('Song audio')).toBeTruthy();
    fireEvent.click(screen.getByRole('tab', { name: 'Service' }));
    expect(screen.getByTestId('status-line').textContent).toContain('Build the order of service');
  });

  it('hears the projector close, and logs a failed call', async () => {
    const { bridge, send } = installBridge(
      core((cmd) => (cmd === 'media_folders' ? Promise.reject('command media_folders not found') : undefined)),
    );
    render(<ConsoleApp />);
    expect(screen.getByTestId('projector-state').textContent).toBe(' Projector');
    await vi.waitFor(() => expect(bridge.listen).toHaveBeenCalledWith('projector-closed', expect.any(Function)));
    act(() => send('projector-closed', null));
    expect(screen.getByTestId('projector-state').textContent).toContain('Projector closed');
    await vi.waitFor(() =>
      expect(bridge.invoke).toHaveBeenCalledWith('log_event', {
        level: 'error',
        message: 'command media_folders not found',
      }),
    );
  });

  it('files set aside at start are each told in a warning that stays, and logged', async () => {
    vi.useFakeTimers({ shouldAdvanceTime: true });
    const notices = [
      {
        file: 'media/index.json',
        kept: '/d/media/index.json.bad',
        text: 'The media library’s list could not be read.',
      },
      { file: 'llm.json', kept: '/d/llm.json.bad', text: 'The AI settings could not be read.' },
    ];
    const { bridge } = installBridge(core((cmd) => (cmd === 'stored_file_notices' ? notices : undefined)));
    render(<ConsoleApp />);
    for (const n of notices) expect(await screen.findByText(n.text)).toBeTruthy();
    await act(() => vi.advanceTimersByTimeAsync(120_000));
    for (const n of notices) expect(screen.getByText(n.text)).toBeTruthy();
    expect(screen.getAllByRole('button', { name: /close/i }).length).toBeGreaterThanOrEqual(2);
    expect(bridge.invoke).toHaveBeenCalledWith('log_event', { level: 'warn', message: notices[1].text });
    expect(bridge.invoke.mock.calls.filter((c) => c[0] === 'stored_file_notices')).toHaveLength(1);
  });

  it('an error notice is also written to the log', async () => {
    const { bridge } = installBridge(
      core((cmd) => (cmd === 'projector_show' ? Promise.reject('the output window cannot be shown') : undefined)),
    );
    render(<ConsoleApp />);
    fireEvent.keyDown(window, { key: 'p' });
    await vi.waitFor(() =>
      expect(bridge.invoke).toHaveBeenCalledWith('log_event', {
        level: 'error',
        message: 'the output window cannot be shown',
      }),
    );
  });

  it('a key of the output window drives the screen; a reloaded output page gets the slide again, not recorded', async () => {
    const { bridge, send } = installBridge(core());
    render(<ConsoleApp />);
    await vi.waitFor(() => expect(bridge.listen).toHaveBeenCalledWith('projector-key', expect.any(Function)));
    act(() => send('projector-key', 'b'));
    await vi.waitFor(() =>
      expect(bridge.invoke).toHaveBeenCalledWith('show_slide', { kind: 'blank', title: '', body: '', sub: '' }),
    );
    act(() => send('output-ready', null));
    await vi.waitFor(() =>
      expect(bridge.invoke).toHaveBeenCalledWith('show_slide', {
        kind: 'blank',
        title: '',
        body: '',
        sub: '',
        replay: true,
      }),
    );
    expect(bridge.emit).toHaveBeenCalledWith('output-theme', expect.objectContaining({ textScale: 1 }));
  });

  it('Escape with a hint open over the listening badge closes the hint and puts the logo up', async () => {
    const { bridge } = installBridge(core());
    render(<ConsoleApp />);
    const badge = screen.getByTestId('health-badge');
    act(() => {
      fireEvent.focus(badge);
    });
    await vi.waitFor(() => expect(screen.getAllByRole('tooltip').length).toBeGreaterThan(0));
    (document.activeElement as HTMLElement | null)?.blur();
    fireEvent.keyDown(document.body, { key: 'Escape' });
    await vi.waitFor(() =>
      expect(bridge.invoke).toHaveBeenCalledWith('show_slide', { kind: 'logo', title: '', body: '', sub: '' }),
    );
    await vi.waitFor(() => expect(screen.queryAllByRole('tooltip')).toEqual([]));
  });

  it('B typed in the Find a verse box types the letter and leaves the screen alone', async () => {
    const { bridge } = installBridge(core());
    render(<ConsoleApp />);
    const box = screen.getByTestId('find-verse') as HTMLInputElement;
    fireEvent.keyDown(box, { key: 'b' });
    fireEvent.keyDown(window, { key: 'b' });
    await vi.waitFor(() =>
      expect(
        bridge.invoke.mock.calls.filter((c) => c[0] === 'show_slide').map((c) => (c[1] as { kind: string }).kind),
      ).toEqual(['blank']),
    );
  });

  it('Enter in the Find a verse box shows the newest answer, never a late older one', async () => {
    let releaseOld!: (v: unknown) => void;
    const { bridge } = installBridge(
      core((cmd, a) => {
        if (cmd !== 'lookup') return undefined;
        if (a.input === 'john 3') return new Promise((r) => (releaseOld = r));
        return [JOHN_316];
      }),
    );
    render(<ConsoleApp />);
    const box = screen.getByTestId('find-verse');
    fireEvent.change(box, { target: { value: 'john 3' } });
    fireEvent.change(box, { target: { value: 'john 3 16' } });
    expect(await screen.findByText('For God so loved the world')).toBeTruthy();
    await act(async () => releaseOld([{ ...JOHN_316, label: 'John 3:1', text: 'There was a man' }]));
    expect(screen.queryByText('There was a man')).toBeNull();
    fireEvent.keyDown(box, { key: 'Enter' });
    await vi.waitFor(() => {
      const shown = bridge.invoke.mock.calls.filter((c) => c[0] === 'show_verse');
      expect(shown.map((c) => (c[1] as { hit: { label: string; translation: string } }).hit)).toMatchObject([
        { label: 'John 3:16', translation: 'KJV' },
      ]);
    });
  });

  it('Enter before the answer to the whole text has come waits for it, and a key pressed after Enter acts after it', async () => {
    localStorage.setItem('orvane-setup-done', '1');
    const JOHN_31 = { ...JOHN_316, label: 'John 3:1', text: 'There was a man' };
    let release!: (v: unknown) => void;
    const { bridge } = installBridge(
      core((cmd, a) => {
        if (cmd !== 'lookup') return undefined;
        if (a.input === 'john 3:16') return new Promise((r) => (release = r));
        return a.input === 'john 3:1' ? [JOHN_31] : [];
      }),
    );
    render(<ConsoleApp />);
    await vi.waitFor(() => expect(bridge.invoke).toHaveBeenCalledWith('list_translations', {}));
    const box = screen.getByTestId('find-verse');
    fireEvent.change(box, { target: { value: 'john 3:1' } });
    expect(await screen.findByText('There was a man')).toBeTruthy();
    fireEvent.change(box, { target: { value: 'john 3:16' } });
    // The list still shows the answer to the shorter text; Enter is for what the box holds.
    fireEvent.keyDown(box, { key: 'Enter' });
    fireEvent.keyDown(window, { key: 'b' });
    await act(async () => new Promise((r) => setTimeout(r, 50)));
    const toWall = () =>
      bridge.invoke.mock.calls
        .filter((c) => c[0] === 'show_verse' || c[0] === 'show_slide')
        .map((c) =>
          c[0] === 'show_verse' ? (c[1] as { hit: { label: string } }).hit.label : (c[1] as { kind: string }).kind,
        );
    expect(toWall()).toEqual([]);
    await act(async () => release([JOHN_316]));
    await vi.waitFor(() => expect(toWall()).toEqual(['John 3:16', 'blank']));
    // The same text again: the answer already there is used, no second lookup.
    const lookups = bridge.invoke.mock.calls.filter((c) => c[0] === 'lookup').length;
    fireEvent.keyDown(box, { key: 'Enter' });
    await vi.waitFor(() => expect(toWall()).toEqual(['John 3:16', 'blank', 'John 3:16']));
    expect(bridge.invoke.mock.calls.filter((c) => c[0] === 'lookup').length).toBe(lookups);
  });

  it.each([
    ['2 h 59 min', 179, true],
    ['3 h 1 min', 181, false],
  ])('restores a slide stored %s ago: %s', async (_, minutes, restored) => {
    const slide = { kind: 'text', title: 'Welcome', body: 'Good morning', sub: '' };
    localStorage.setItem(KEYS.lastSlide, JSON.stringify({ slide, at: Date.now() - minutes * 60_000 }));
    const { bridge } = installBridge(core());
    render(<ConsoleApp />);
    await vi.waitFor(() => expect(bridge.invoke).toHaveBeenCalledWith('list_translations', {}));
    await act(async () => new Promise((r) => setTimeout(r, 200)));
    const shows = bridge.invoke.mock.calls.filter((c) => c[0] === 'show_slide');
    expect(shows.length).toBe(restored ? 1 : 0);
    if (restored)
      expect(screen.getByTestId('status-line').textContent).toBe(
        'Restored the slide that was on screen before the restart.',
      );
  });

  it('a console page that comes up in a running program takes the wall and the listening run as they are', async () => {
    // The console was closed (or reloaded) while John 3:16 was up and the core listened.
    localStorage.setItem(
      KEYS.lastSlide,
      JSON.stringify({ slide: { kind: 'text', title: 'Older', body: 'Stored', sub: '' }, at: Date.now() }),
    );
    const dir = '/data/sessions/2026-12-13_10-30';
    const { bridge } = installBridge(
      core((cmd) => {
        if (cmd === 'slide_on_screen') return { kind: 'verse', title: 'John 3:16', body: JOHN_316.text, sub: 'KJV' };
        if (cmd === 'listening_now') return { listening: true, session: dir };
        if (cmd === 'read_session')
          return {
            transcript: [{ t: 4, text: 'the title of my sermon is Love Came Down' }],
            slides: [],
            verses: [{ t: 5, label: 'John 3:16', translation: 'King James Version', text: JOHN_316.text }],
            audio_s: 90,
          };
        return undefined;
      }),
    );
    render(<ConsoleApp />);
    await vi.waitFor(() => expect(screen.getByTestId('listen').textContent).toContain('Stop'));
    expect(screen.getByTestId('projector-preview').textContent).toContain('For God so loved the world');
    expect(screen.getByTestId('status-line').textContent).toBe('Listening · the recording goes on.');
    expect(bridge.invoke).toHaveBeenCalledWith('read_session', { dir });
    await act(async () => new Promise((r) => setTimeout(r, 200)));
    const toWall = bridge.invoke.mock.calls.filter((c) =>
      ['show_slide', 'show_verse', 'start_listening'].includes(c[0]),
    );
    expect(toWall).toEqual([]);
    expect(JSON.parse(localStorage.getItem(KEYS.lastSlide)!).slide.title).toBe('John 3:16');
  });

  it('a console built again in the same run comes back holding the verses that waited, and the next one waits too', async () => {
    // The core of one run, kept across the two pages: what console_hold was last told.
    let kept = { hold: false, waiting: '[]' };
    const verse = (label: string, book: number, chapter: number, v: number) => ({
      label,
      text: `the words of ${label}`,
      reference: { book, chapter, verse: v, end_verse: null },
      translation: 'King James Version',
    });
    const heard: Record<string, ReturnType<typeof verse>[]> = {
      'as daniel two forty five says': [verse('Daniel 2:45', 26, 2, 45)],
      'and first corinthians eleven twenty six': [verse('1 Corinthians 11:26', 45, 11, 26)],
      'then james five eight': [verse('James 5:8', 58, 5, 8)],
    };
    const run = core((cmd, a) => {
      if (cmd === 'console_hold') {
        if (typeof a.hold === 'boolean') kept = { ...kept, hold: a.hold };
        if (typeof a.waiting === 'string') kept = { ...kept, waiting: a.waiting };
        return { ...kept };
      }
      if (cmd === 'lookup_live') return a.commit ? (heard[String(a.input)] ?? []) : [];
      return undefined;
    });
    const waiting = () =>
      [...screen.getByTestId('detected').querySelectorAll('[data-label]')].map((e) => (e as HTMLElement).dataset.label);
    const toWall = (bridge: ReturnType<typeof installBridge>['bridge']) =>
      bridge.invoke.mock.calls.filter((c) => c[0] === 'show_verse' || c[0] === 'show_slide');

    const first = installBridge(run);
    render(<ConsoleApp />);
    await vi.waitFor(() => expect(first.bridge.listen).toHaveBeenCalledWith('transcript', expect.any(Function)));
    await vi.waitFor(() => expect(first.bridge.invoke).toHaveBeenCalledWith('console_hold', {}));
    fireEvent.keyDown(window, { key: 'h' });
    act(() => first.send('transcript', { text: 'as daniel two forty five says', ms: 40, seg: 1 }));
    act(() => first.send('transcript', { text: 'and first corinthians eleven twenty six', ms: 40, seg: 2 }));
    await vi.waitFor(() => expect(waiting()).toEqual(['Daniel 2:45', '1 Corinthians 11:26']));
    await vi.waitFor(() => expect(JSON.parse(kept.waiting)).toHaveLength(2));
    expect(kept.hold).toBe(true);
    expect(toWall(first.bridge)).toEqual([]);
    // Alt+F4 on the console: its page ends; the core goes on.
    cleanup();
    removeBridge();
    resetEvents();

    const second = installBridge(run);
    render(<ConsoleApp />);
    await vi.waitFor(() => expect(screen.getByTestId('hold').textContent).toContain('Holding'));
    await vi.waitFor(() => expect(waiting()).toEqual(['Daniel 2:45', '1 Corinthians 11:26']));
    // The page asked before it told: its own start did not overwrite what was kept.
    const holds = second.bridge.invoke.mock.calls.filter((c) => c[0] === 'console_hold');
    expect(holds[0][1]).toEqual({});
    // The next reference heard waits behind them; nothing reaches the wall by itself.
    act(() => second.send('transcript', { text: 'then james five eight', ms: 40, seg: 3 }));
    await vi.waitFor(() => expect(waiting()).toEqual(['Daniel 2:45', '1 Corinthians 11:26', 'James 5:8']));
    await act(async () => new Promise((r) => setTimeout(r, 500)));
    expect(toWall(second.bridge)).toEqual([]);
    // The same verse heard again is not queued twice.
    act(() => second.send('transcript', { text: 'as daniel two forty five says', ms: 40, seg: 4 }));
    await act(async () => new Promise((r) => setTimeout(r, 300)));
    expect(waiting()).toEqual(['Daniel 2:45', '1 Corinthians 11:26', 'James 5:8']);
    // Enter shows the oldest that waited, and the core keeps the two left.
    fireEvent.keyDown(window, { key: 'Enter' });
    await vi.waitFor(() =>
      expect(toWall(second.bridge).map((c) => (c[1] as { hit: { label: string } }).hit.label)).toEqual(['Daniel 2:45']),
    );
    await vi.waitFor(() =>
      expect(JSON.parse(kept.waiting).map((w: { label: string }) => w.label)).toEqual([
        '1 Corinthians 11:26',
        'James 5:8',
      ]),
    );
    // Hold off lets verses go to the wall again, and is kept so too.
    fireEvent.keyDown(window, { key: 'h' });
    await vi.waitFor(() => expect(kept).toEqual({ hold: false, waiting: '[]' }));
  });

  it("a verse shown while recording goes into the recording under its translation's one name", async () => {
    localStorage.setItem('orvane-setup-done', '1');
    const { bridge } = installBridge(
      core((cmd) => {
        if (cmd === 'lookup') return [{ ...JOHN_316, translation: 'KJV' }];
        if (cmd === 'start_listening') return 'started';
        return undefined;
      }),
    );
    render(<ConsoleApp />);
    await vi.waitFor(() => expect(bridge.invoke).toHaveBeenCalledWith('list_translations', {}));
    fireEvent.click(screen.getByTestId('listen'));
    await vi.waitFor(() => expect(screen.getByTestId('listen').textContent).toContain('Stop'));
    const box = screen.getByTestId('find-verse');
    fireEvent.change(box, { target: { value: 'john 3 16' } });
    expect(await screen.findByText('For God so loved the world')).toBeTruthy();
    fireEvent.keyDown(box, { key: 'Enter' });
    await vi.waitFor(() =>
      expect(bridge.invoke).toHaveBeenCalledWith('record_verse', {
        label: 'John 3:16',
        translation: 'King James Version',
        text: JOHN_316.text,
      }),
    );
  });

  it('a verse named in the transcript goes live and shows in Shown recently', async () => {
    const { bridge, send } = installBridge(
      core((cmd, a) => (cmd === 'lookup_live' && a.commit ? [JOHN_316] : cmd === 'lookup_live' ? [] : undefined)),
    );
    render(<ConsoleApp />);
    await vi.waitFor(() => expect(bridge.listen).toHaveBeenCalledWith('transcript', expect.any(Function)));
    act(() => send('transcript', { text: 'turn with me to john three sixteen', ms: 40, seg: 1 }));
    await vi.waitFor(() => expect(bridge.invoke.mock.calls.some((c) => c[0] === 'show_verse')).toBe(true), {
      timeout: 2000,
    });
    await vi.waitFor(() => expect(screen.getByTestId('shown').textContent).toContain('John 3:16'), { timeout: 2000 });
    expect(screen.getByTestId('transcript').textContent).toContain('turn with me to john three sixteen');
  });

  it('the input meter falls to zero at Stop, and a level sent before the core stopped does not light it', async () => {
    const { bridge, send } = installBridge(core());
    render(<ConsoleApp />);
    await vi.waitFor(() => expect(bridge.listen).toHaveBeenCalledWith('level', expect.any(Function)));
    const width = () => (screen.getByTestId('input-meter').firstElementChild as HTMLElement).style.width;
    const listen = screen.getByTestId('listen');
    act(() => listen.click());
    await vi.waitFor(() => expect(listen.textContent).toBe('Stop'));
    act(() => send('level', 0.1));
    expect(width()).toBe('90%');
    act(() => listen.click());
    await vi.waitFor(() => expect(listen.textContent).toBe('Listen'));
    expect(width()).toBe('0%');
    act(() => send('level', 0.1));
    expect(width()).toBe('0%');
  });

  describe('a video slide over a restart', () => {
    const DATA = '/home/ann/.local/share/orvane';
    const FILE = `${DATA}/media/song-video/18c2a.mp4`;
    const relay = (port: number, token: string, path = FILE) => `http://127.0.0.1:${port}/${token}${path}`;
    const video = (body: string) => ({ kind: 'video', title: 'Clip', body, sub: '' });
    const run = (port: number, token: string) => {
      const b = installBridge(
        core((cmd, a) =>
          cmd === 'media_path'
            ? a.rel === 'media/song-video/18c2a.mp4'
              ? FILE
              : Promise.reject('not on this computer')
            : undefined,
        ),
      );
      Object.assign(window.__orvane!, { mediaBase: `http://127.0.0.1:${port}/${token}` });
      return b;
    };
    // jsdom plays no media: the console's player is a silent stand-in.
    const quiet = () => new Console({ sound: quietSound() });
    const shows = (bridge: ReturnType<typeof installBridge>['bridge']) =>
      bridge.invoke.mock.calls.filter((c) => c[0] === 'show_slide').map((c) => (c[1] as { body: string }).body);

    it("is stored by its file name and played from this run's address after the restart", async () => {
      const first = run(40001, 'aaaa');
      const c = quiet();
      render(<ConsoleApp console={c} />);
      act(() => c.screen.otherSlideShown(video(relay(40001, 'aaaa'))));
      expect(JSON.parse(localStorage.getItem(KEYS.lastSlide)!).slide.body).toBe('media/song-video/18c2a.mp4');
      expect(shows(first.bridge)).toEqual([]);
      cleanup();
      removeBridge();
      resetEvents();

      const second = run(40002, 'bbbb');
      render(<ConsoleApp console={quiet()} />);
      await vi.waitFor(() => expect(shows(second.bridge)).toEqual([relay(40002, 'bbbb')]));
      expect(second.bridge.invoke).toHaveBeenCalledWith('media_path', { rel: 'media/song-video/18c2a.mp4' });
    });

    it('a video the wall was sent by a command is stored by its name too', async () => {
      const { bridge, send } = run(40004, 'dddd');
      render(<ConsoleApp console={quiet()} />);
      await vi.waitFor(() => expect(bridge.listen).toHaveBeenCalledWith('slide', expect.any(Function)));
      act(() => send('slide', video(relay(40004, 'dddd'))));
      expect(JSON.parse(localStorage.getItem(KEYS.lastSlide)!).slide).toEqual(video('media/song-video/18c2a.mp4'));
    });

    it.each([
      ["an earlier run's address of a data-folder file is rebuilt", relay(1, 'old'), [relay(40003, 'cccc')]],
      ["an earlier run's address of any other file is dropped", relay(1, 'old', '/tmp/clip.mp4'), []],
      ['a name whose file is gone is dropped', 'media/song-video/gone.mp4', []],
    ])('%s', async (_, body, shown) => {
      localStorage.setItem(KEYS.lastSlide, JSON.stringify({ slide: video(body), at: Date.now() - 60_000 }));
      const { bridge } = run(40003, 'cccc');
      render(<ConsoleApp console={quiet()} />);
      await vi.waitFor(() => expect(bridge.invoke).toHaveBeenCalledWith('list_translations', {}));
      await act(async () => new Promise((r) => setTimeout(r, 200)));
      expect(shows(bridge)).toEqual(shown);
    });
  });

  it("Play, Pause and Restart show while a video is on screen and work the console's player", async () => {
    installBridge(core());
    const player: SoundPlayer = {
      src: '',
      currentTime: 0,
      paused: true,
      ended: false,
      play() {
        this.paused = false;
      },
      pause() {
        this.paused = true;
      },
      load: () => undefined,
      removeAttribute: () => undefined,
    };
    const c = new Console({
      sound: { player: () => player, status: () => undefined, emitSync: () => undefined, every: () => () => undefined },
    });
    render(<ConsoleApp console={c} />);
    expect(screen.queryByTestId('video-play')).toBeNull();
    act(() => c.screen.otherSlideShown({ kind: 'video', title: 'Clip', body: 'http://127.0.0.1:1/t/a.mp4', sub: '' }));
    await vi.waitFor(() => expect(player.paused).toBe(false));
    player.currentTime = 12;
    fireEvent.click(screen.getByTestId('video-pause'));
    expect([player.paused, player.currentTime]).toEqual([true, 12]);
    fireEvent.click(screen.getByTestId('video-play'));
    expect([player.paused, player.currentTime]).toEqual([false, 12]);
    fireEvent.click(screen.getByTestId('video-restart'));
    expect([player.paused, player.currentTime]).toEqual([false, 0]);
    act(() => c.screen.otherSlideShown({ kind: 'text', title: 'Welcome', body: 'Hi', sub: '' }));
    expect(screen.queryByTestId('video-play')).toBeNull();
  });
});
