import { describe, expect, it } from 'vitest';
import type { CatalogSong, ModelProgress } from '../bridge';
import {
  SILENT_WAIT_ERROR,
  SILENT_WAIT_MS,
  firstRunAction,
  runSetup,
  setupItems,
  type Clock,
  type RunState,
  type SetupBridge,
  type SetupItemId,
} from './setup';

// A clock the test moves by hand.
function manualClock() {
  let now = 0;
  let next = 1;
  const timers = new Map<number, { at: number; fn: () => void }>();
  const clock: Clock = {
    setTimeout: (fn, ms) => {
      const id = next++;
      timers.set(id, { at: now + ms, fn });
      return id;
    },
    clearTimeout: (h) => void timers.delete(h as number),
  };
  const advance = (ms: number) => {
    now += ms;
    for (const [id, t] of [...timers]) {
      if (t.at <= now) {
        timers.delete(id);
        t.fn();
      }
    }
  };
  return { clock, advance, pending: () => timers.size };
}

const settle = async () => {
  for (let i = 0; i < 20; i++) await Promise.resolve();
};

type Scripted = ModelProgress | { ready: string } | 'silence';

function song(id: string, url: string, lyrics = '<p>[Verse 1]<br>Line</p>'): CatalogSong {
  return { id, title: `Song ${id}`, url, duration_s: 100, lyrics_html: lyrics, link: `https://songs.test/${id}` };
}

// The core as the setup sees it: each ensure_model plays the model's script as events; the other
// commands answer as the case says. Everything the run does is written to `calls`.
function world(
  o: {
    scripts?: Record<string, Scripted[]>;
    ytdlp?: () => Promise<unknown>;
    catalog?: () => Promise<CatalogSong[]>;
    subscribeFails?: boolean;
    ensureFails?: boolean;
  } = {},
) {
  const progress = new Set<(p: ModelProgress) => void>();
  const ready = new Set<(id: string) => void>();
  const calls: string[] = [];
  const logs: string[] = [];
  const chosen: string[] = [];
  const send = (e: Scripted) => {
    if (e === 'silence') return;
    if ('ready' in e) for (const cb of [...ready]) cb(e.ready);
    else for (const cb of [...progress]) cb(e);
  };
  const bridge: SetupBridge<string> = {
    onModelProgress: async (cb) => {
      if (o.subscribeFails) throw new Error('no events here');
      progress.add(cb);
      return () => void progress.delete(cb);
    },
    onModelReady: async (cb) => {
      ready.add(cb);
      return () => void ready.delete(cb);
    },
    ensureModel: async (m) => {
      calls.push(`ensure_model ${m}`);
      if (o.ensureFails) throw 'the worker could not start';
      const script = o.scripts?.[m] ?? [{ ready: m }];
      void settle().then(() => script.forEach(send));
      return null;
    },
    installYtdlp: async () => {
      calls.push('install_ytdlp');
      return o.ytdlp ? o.ytdlp() : null;
    },
    catalog: async () => {
      calls.push('veyra_catalog');
      return o.catalog
        ? o.catalog()
        : [song('a', 'https://t.test/a.mp3'), song('b', ''), song('c', 'https://t.test/c.mp3')];
    },
    fetchAudio: async (a) => {
      calls.push(`fetch_audio ${JSON.stringify(a)}`);
      return null;
    },
    toSongs: (cat) => cat.map((s) => String(s.id)),
    addSongs: (songs) => {
      calls.push(`add ${songs.join(',')}`);
      return songs.length;
    },
    chooseModel: (m) => void chosen.push(m),
    log: (m) => void logs.push(m),
  };
  return { bridge, calls, logs, chosen, send, listeners: () => progress.size + ready.size };
}

const ALL: SetupItemId[] = ['nemotron', 'whisper', 'ytdlp', 'veyra', 'veyraTracks'];

function start(w: ReturnType<typeof world>, ticked: SetupItemId[] = ALL, clock = manualClock().clock) {
  const states: Partial<Record<SetupItemId, RunState>> = {};
  const history: string[] = [];
  const run = runSetup(
    { ticked: new Set(ticked), offered: ALL, defaultModel: 'base.en', bridge: w.bridge, clock },
    (id, s) => {
      states[id] = s;
      history.push(`${id} ${s.state}${'note' in s && s.note ? ` ${s.note}` : ''}`);
    },
  );
  return { run, states, history };
}

describe('the setup items', () => {
  it.each([
    [true, 'base.en', ['nemotron', 'whisper', 'ytdlp', 'veyra', 'veyraTracks'], [true, false, true, true, false]],
    [false, 'base.en', ['whisper', 'ytdlp', 'veyra', 'veyraTracks'], [true, true, true, false]],
  ])('with the streaming engine %s: the items and their first ticks', (streaming, model, ids, ticks) => {
    const items = setupItems(streaming, model);
    expect(items.map((i) => i.id)).toEqual(ids);
    expect(items.map((i) => i.ticked)).toEqual(ticks);
  });

  it.each([
    [true, 'base.en', 'A slower backup to Nemotron. 140 MB.'],
    [false, 'base.en', 'Hears Bible references, offline. 140 MB.'],
    [false, 'small.en', 'Hears Bible references, offline. 465 MB.'],
  ])('the Whisper detail (streaming %s, default %s)', (streaming, model, detail) => {
    expect(setupItems(streaming, model).find((i) => i.id === 'whisper')?.detail).toBe(detail);
  });
});

describe('the model chain', () => {
  it('chooses nemotron-160 when both models arrive, with the progress as the note meanwhile', async () => {
    const w = world({
      scripts: {
        'nemotron-160': [
          { status: 'downloading', model: 'nemotron-160' },
          { status: 'progress', loaded: 1572864, total: 10485760, model: 'nemotron-160' },
          { status: 'unpacking', model: 'nemotron-160' },
          { ready: 'nemotron-160' },
        ],
      },
    });
    const { run, states, history } = start(w, ['nemotron', 'whisper']);
    await run.done;
    expect(w.chosen).toEqual(['nemotron-160']);
    expect(history.filter((h) => h.startsWith('nemotron'))).toEqual([
      'nemotron working',
      'nemotron working 2 / 10 MB',
      'nemotron working unpacking…',
      'nemotron done',
    ]);
    expect(states.whisper).toEqual({ state: 'done' });
    expect(w.calls).toEqual(['ensure_model nemotron-160', 'ensure_model base.en']);
    expect(w.listeners()).toBe(0);
  });

  it('lets Whisper choose itself when Nemotron fails, and logs the failure with its id', async () => {
    const w = world({ scripts: { 'nemotron-160': [{ status: 'error', error: 'download failed: HTTP status 404' }] } });
    const { run, states } = start(w, ['nemotron', 'whisper']);
    await run.done;
    expect(states.nemotron).toEqual({ state: 'failed', note: 'download failed: HTTP status 404' });
    expect(states.whisper).toEqual({ state: 'done' });
    expect(w.chosen).toEqual(['base.en']);
    expect(w.logs).toEqual(['setup: nemotron failed: download failed: HTTP status 404']);
  });

  it('an error without text reads "download failed"', async () => {
    const w = world({ scripts: { 'base.en': [{ status: 'error', error: '' }] } });
    const { run, states } = start(w, ['whisper']);
    await run.done;
    expect(states.whisper).toEqual({ state: 'failed', note: 'download failed' });
  });

  it('hears only its own model: another download’s ready and error do not end the wait', async () => {
    // A Whisper download started with Load before the setup opened fails while Nemotron downloads.
    const w = world({
      scripts: {
        'nemotron-160': [
          { ready: 'base.en' },
          { status: 'error', error: 'download failed: disk full', model: 'base.en' },
          { status: 'progress', loaded: 1048576, total: 4194304, model: 'base.en' },
          'silence',
        ],
      },
    });
    const { run, states } = start(w, ['nemotron']);
    await settle();
    await settle();
    expect(states.nemotron).toEqual({ state: 'working' });
    w.send({ status: 'progress', loaded: 2097152, total: 4194304, model: 'nemotron-160' });
    expect(states.nemotron).toEqual({ state: 'working', note: '2 / 4 MB' });
    w.send({ ready: 'nemotron-160' });
    await run.done;
    expect(states.nemotron).toEqual({ state: 'done' });
    expect(w.chosen).toEqual(['nemotron-160']);
  });

  it('an event that names no model counts for the wait (an older core)', async () => {
    const w = world({ scripts: { 'nemotron-160': [{ status: 'error', error: 'stalled' }] } });
    const { run, states } = start(w, ['nemotron']);
    await run.done;
    expect(states.nemotron).toEqual({ state: 'failed', note: 'stalled' });
  });

  it('a wait that hears nothing for 60 s ends as an error; each event of its model restarts the time', async () => {
    const t = manualClock();
    const w = world({ scripts: { 'nemotron-160': ['silence'] } });
    const { run, states } = start(w, ['nemotron'], t.clock);
    await settle();
    t.advance(SILENT_WAIT_MS - 1);
    expect(states.nemotron?.state).toBe('working');
    w.send({ status: 'progress', loaded: 1, total: 2, model: 'nemotron-160' });
    t.advance(SILENT_WAIT_MS - 1);
    // Another model's events do not count as hearing from this download.
    w.send({ status: 'progress', loaded: 1, total: 2, model: 'base.en' });
    expect(states.nemotron?.state).toBe('working');
    t.advance(1);
    await run.done;
    expect(states.nemotron).toEqual({ state: 'failed', note: SILENT_WAIT_ERROR });
    expect(w.logs).toEqual([`setup: nemotron failed: ${SILENT_WAIT_ERROR}`]);
    expect(w.listeners()).toBe(0);
    expect(t.pending()).toBe(0);
  });

  it.each([
    ['the subscription fails', { subscribeFails: true }, 'no events here'],
    ['ensure_model fails', { ensureFails: true }, 'the worker could not start'],
  ])('ends the wait as a failure when %s', async (_, o, note) => {
    const w = world(o);
    const { run, states } = start(w, ['whisper']);
    await run.done;
    expect(states.whisper).toEqual({ state: 'failed', note });
    expect(w.listeners()).toBe(0);
  });
});

describe('the three chains', () => {
  it('run at once; one failing leaves the others to finish', async () => {
    let finishTool!: (v: unknown) => void;
    const w = world({
      ytdlp: () => new Promise((_, reject) => (finishTool = reject)),
    });
    const { run, states } = start(w, ['whisper', 'ytdlp', 'veyra']);
    await settle();
    await settle();
    // The catalog and the model are through while the video tool still installs.
    expect(states.veyra).toEqual({ state: 'done', note: '3 songs added' });
    expect(states.whisper).toEqual({ state: 'done' });
    expect(states.ytdlp).toEqual({ state: 'working' });
    finishTool('yt-dlp install failed: HTTP status 503');
    await run.done;
    expect(states.ytdlp).toEqual({ state: 'failed', note: 'yt-dlp install failed: HTTP status 503' });
    expect(w.logs).toEqual(['setup: ytdlp failed: yt-dlp install failed: HTTP status 503']);
  });

  it('skips what is not ticked', async () => {
    const w = world();
    const { run, states } = start(w, ['ytdlp']);
    await run.done;
    expect(w.calls).toEqual(['install_ytdlp']);
    expect(Object.keys(states)).toEqual(['ytdlp']);
  });

  it('queues every track with an address, one call after the other, with the count as the note', async () => {
    const w = world();
    const { run, states } = start(w, ['veyraTracks']);
    await run.done;
    expect(w.calls).toEqual([
      'veyra_catalog',
      `fetch_audio ${JSON.stringify({ key: 'https://t.test/a.mp3', url: 'https://t.test/a.mp3', folder: 'instrumental-audio', title: 'Song a' })}`,
      `fetch_audio ${JSON.stringify({ key: 'https://t.test/c.mp3', url: 'https://t.test/c.mp3', folder: 'instrumental-audio', title: 'Song c' })}`,
    ]);
    expect(states.veyraTracks).toEqual({ state: 'done', note: '2 tracks queued; see the Media page' });
  });

  it.each([
    ['a good read is shared', [true], ['veyra_catalog', 'add a,b,c'], 'done'],
    ['a failed read is read again by the next step', [false, true], ['veyra_catalog', 'veyra_catalog'], 'failed'],
  ])('the catalog: %s', async (_, answers, calls, songsState) => {
    const left = [...answers];
    const w = world({
      catalog: async () => {
        if (left.shift()) return [song('a', 'https://t.test/a.mp3'), song('b', ''), song('c', 'https://t.test/c.mp3')];
        throw 'Could not reach VeyraMusic: timeout';
      },
    });
    const { run, states } = start(w, ['veyra', 'veyraTracks']);
    await run.done;
    expect(w.calls.filter((c) => !c.startsWith('fetch_audio'))).toEqual(calls);
    expect(states.veyra?.state).toBe(songsState);
    expect(states.veyraTracks?.state).toBe('done');
  });
});

describe('the first-run check', () => {
  it.each([
    [false, 0, 'open'],
    [false, 3, 'mark-done'],
    [true, 0, 'nothing'],
    [true, 3, 'nothing'],
  ] as const)('setup done %s, %i songs: %s', (done, songs, action) => {
    expect(firstRunAction(done, songs)).toBe(action);
  });
});
