import { describe, expect, it, vi } from 'vitest';
import type { MediaItem, Slide, VerseHit } from '../../bridge';
import { makeItem, type SongLibrary } from '../../lib/service/library';
import { KEYS, Prefs } from '../../lib/storage';
import { Screen, type ScreenDeps } from '../screen';
import { SERMON_ITEM_CONTINUES_MS, sermonItemFolder } from '../../lib/recordingRules';
import { NO_AGENDA, ServiceState, type ServiceDeps } from './store';
import { memoryStore } from '../../testing/memoryStore';

const video: MediaItem = {
  id: 'm-video',
  folder: 'f',
  kind: 'video',
  title: 'Film',
  file: 'a.mp4',
  duration_s: 3,
  youtube_id: null,
  channel: null,
  source_url: null,
  added: 0,
  path: '/d/media/f/a.mp4',
};
const track: MediaItem = {
  ...video,
  id: 'm-track',
  kind: 'audio',
  title: 'Track',
  file: 't.mp3',
  source_url: 'https://songs.example/t.mp3',
};

const library = (): SongLibrary => ({
  version: 1,
  songs: [
    {
      id: 's1',
      title: 'Grace',
      sections: [
        { tag: 'V1', text: 'a' },
        { tag: 'C', text: 'b' },
      ],
      order: [],
      trackUrl: track.source_url!,
    },
  ],
  agendas: [
    {
      id: 'A',
      name: 'Sunday',
      date: '2026-12-20',
      items: [
        makeItem('song', 'song', 'Grace', { songId: 's1', bg: { bgKind: 'image', bgFile: 'hill.jpg', title: 'Hill' } }),
        makeItem('sermon', 'sermon'),
        makeItem('video', 'video', 'Film', { mediaId: 'm-video' }),
      ],
    },
    { id: 'B', name: 'Evening', date: '2026-12-20', items: [makeItem('logo', 'logo')] },
  ],
  currentAgendaId: 'A',
});

function rig(
  stored: string | Error = JSON.stringify(library()),
  o: { now?: number; prefs?: Map<string, string>; afterPaint?: ServiceDeps['afterPaint']; aside?: Error } = {},
) {
  let now = o.now ?? Date.UTC(2026, 11, 20, 10);
  const kv = memoryStore();
  for (const [k, v] of o.prefs ?? []) kv.data.set(k, v);
  const prefs = new Prefs(() => kv);
  const shown: Slide[] = [];
  const verses: VerseHit[] = [];
  const saved: string[] = [];
  const status: string[] = [];
  const notices: string[] = [];
  const call = vi.fn(async (cmd: string, args: Record<string, unknown>) => {
    switch (cmd) {
      case 'load_library':
        if (stored instanceof Error) throw stored.message;
        return stored;
      case 'save_library':
        if (args.setAside && o.aside) throw o.aside.message;
        saved.push(String(args.json));
        return args.setAside ? '/data/library.json.bad.2' : null;
      case 'show_slide': {
        const s = {
          kind: String(args.kind),
          title: String(args.title),
          body: String(args.body),
          sub: String(args.sub),
        };
        shown.push(s);
        return s;
      }
      case 'media_path':
        return `/data/${String(args.rel)}`;
      case 'lookup':
        return [
          {
            label: 'John 3:16',
            text: 'For God so loved the world',
            reference: { book: 43, chapter: 3, verse: 16, end_verse: null },
            translation: 'kjv',
          },
        ];
      default:
        return null;
    }
  });
  const screen = new Screen({
    call: call as unknown as ScreenDeps['call'],
    now: () => now,
    setStatus: () => undefined,
    errorNotice: () => undefined,
    failed: (e) => {
      throw e;
    },
    slideChanged: () => undefined,
  });
  const timers: (() => void)[] = [];
  const service = new ServiceState({
    call: call as unknown as ServiceDeps['call'],
    screen,
    showVerse: async (hit) => void verses.push(hit),
    prefs,
    now: () => now,
    setStatus: (t) => status.push(t),
    notices: {
      success: (t) => notices.push(`success: ${t}`),
      warning: (t) => notices.push(`warning: ${t}`),
      error: (t) => notices.push(`error: ${t}`),
    },
    translations: () => [],
    liveTranslation: () => 'kjv',
    versesPerSlide: () => 'fit',
    address: (p) => `asset://${p}`,
    log: () => undefined,
    setTimer: (fn) => timers.push(fn),
    clearTimer: () => undefined,
    afterPaint:
      o.afterPaint ??
      ((run) => {
        const t = setTimeout(run, 0);
        return () => clearTimeout(t);
      }),
  });
  const looks: unknown[] = [];
  const audio: string[] = [];
  const listening = { running: false, last: null as { dir: string; at: number } | null, calls: [] as string[] };
  service.register({
    look: (bg) => looks.push(bg),
    audio: {
      play: (m, loop) => audio.push(`play ${m.id}${loop ? ' loop' : ''}`),
      fadeOut: (s) => audio.push(`fade ${s}`),
      stop: () => undefined,
      current: () => null,
    },
    listening: {
      running: () => listening.running,
      // The recording flow's own choice, by the rule it uses.
      sermonItem: async () => {
        const last = listening.last;
        const dir = sermonItemFolder(last && { dir: last.dir, name: '', startedAt: last.at }, now);
        listening.calls.push(dir ? `continue ${dir}` : 'listen');
      },
    },
  });
  service.setMedia([video, track]);
  const flushTimers = () => timers.splice(0).forEach((t) => t());
  return {
    service,
    screen,
    kv,
    shown,
    verses,
    saved,
    status,
    notices,
    looks,
    audio,
    listening,
    flushTimers,
    setNow: (t: number) => (now = t),
    call,
  };
}

describe('the library at start', () => {
  it.each([
    ['invalid JSON', '{"songs": [', 'Could not load the song library: '],
    ['a command error', new Error('permission denied'), 'Could not load the song library: permission denied'],
  ])('%s: a lasting warning, and nothing saved all run', async (_, stored, status) => {
    const r = rig(stored);
    await r.service.load();
    expect(r.status[0].startsWith(status)).toBe(true);
    expect(r.service.view.get().notSaving).toBe(r.status[0]);
    expect(r.notices[0]).toMatch(/^warning: Could not load the song library: .*Changes are not being saved/);
    r.service.newService();
    r.service.addItem('logo');
    r.flushTimers();
    await r.service.flush();
    expect(r.saved).toEqual([]);
  });

  // One null item and one that is a string in the open service, and a song without sections.
  const damaged = () => {
    const lib = library() as unknown as { songs: unknown[]; agendas: { items: unknown[] }[] };
    lib.agendas[0].items = [null, ...lib.agendas[0].items, 'x'];
    lib.songs.push({ id: 's2', title: 'Broken', sections: null });
    return JSON.stringify(lib);
  };

  it('a library of the wrong shape: its first save keeps the text as it was aside, and the operator is told once', async () => {
    const r = rig(damaged());
    await r.service.load();
    const saves = r.call.mock.calls.filter((c) => c[0] === 'save_library');
    expect(saves.map((c) => c[1].setAside)).toEqual([true]);
    expect(JSON.parse(r.saved[0])).toEqual(JSON.parse(JSON.stringify(library())));
    expect(r.service.agenda()!.items.map((i) => i.id)).toEqual(['song', 'sermon', 'video']);
    expect(r.notices).toEqual([
      'warning: 1 song could not be read and was left out; 2 items of the service “Sunday” could not be read and were left out; the library as it was is kept as library.json.bad.2.',
    ]);
    r.service.addItem('logo');
    r.flushTimers();
    await r.service.flush();
    expect(r.call.mock.calls.filter((c) => c[0] === 'save_library').map((c) => c[1].setAside)).toEqual([
      true,
      undefined,
    ]);
    expect(r.notices).toHaveLength(1);
  });

  it('a library of the wrong shape whose text cannot be kept aside is shown and never saved', async () => {
    const r = rig(damaged(), { aside: new Error('No space left on device') });
    await r.service.load();
    expect(r.notices[0]).toMatch(/could not be kept aside \(No space left on device\), so changes are not saved/);
    expect(r.service.view.get().notSaving).toBeTruthy();
    expect(r.service.agenda()!.items.map((i) => i.id)).toEqual(['song', 'sermon', 'video']);
    r.service.addItem('logo');
    r.flushTimers();
    await r.service.flush();
    expect(r.saved).toEqual([]);
  });

  it.each([
    ['songs that are not a list load as none', '{"songs": 3}', 0],
    ['a library with songs', JSON.stringify(library()), 1],
    ['a library that does not read', '[', null],
  ])('the first-run check hears the song count: %s', async (_, stored, count) => {
    const r = rig(stored);
    await r.service.load();
    expect(await r.service.loadedSongCount()).toBe(count);
    if (count === 0) expect(r.service.library.get().songs).toEqual([]);
  });

  it('keeps item backgrounds by file name and gives them this run’s address', async () => {
    const r = rig();
    await r.service.load();
    expect(r.service.item('song')?.bg?.image).toBe('asset:///data/backgrounds/hill.jpg');
    r.service.editItem('song', { title: 'Grace!' });
    r.flushTimers();
    await Promise.resolve();
    const stored = JSON.parse(r.saved.at(-1)!) as SongLibrary;
    expect(stored.agendas[0].items[0].bg).toEqual({ bgKind: 'image', bgFile: 'hill.jpg', title: 'Hill' });
    expect(stored.agendas[0].items[0].title).toBe('Grace!');
  });

  it('writes a waiting change at once when flushed (the page going away)', async () => {
    const r = rig();
    await r.service.load();
    r.flushTimers();
    await Promise.resolve();
    const before = r.saved.length;
    r.service.editItem('sermon', { title: 'Message' });
    await r.service.flush();
    expect(r.saved.length).toBe(before + 1);
    expect(r.saved.at(-1)).toContain('"Message"');
  });
});

describe('running the service', () => {
  async function started(prefs?: Map<string, string>, now?: number) {
    const r = rig(JSON.stringify(library()), { prefs, now });
    await r.service.load();
    await r.service.settled();
    return r;
  }

  it('entering items: the background override, Hold per kind, audio, and the sermon listening', async () => {
    const r = await started();
    await r.service.goLive('song', 0);
    expect([r.screen.hold, r.looks.at(-1)]).toMatchObject([true, { bgFile: 'hill.jpg' }]);
    await r.service.next();
    expect(r.shown.map((s) => s.body)).toEqual(['a', 'b']);
    expect(r.looks).toHaveLength(1);
    await r.service.next();
    expect([r.screen.hold, r.looks.at(-1), r.listening.calls, r.status.at(-1)]).toEqual([
      false,
      null,
      ['listen'],
      'Sermon: listening, verses go on screen as they are named.',
    ]);
    await r.service.next();
    expect([r.screen.hold, r.shown.at(-1)?.kind, r.audio]).toEqual([true, 'video', ['fade 2']]);
    await r.service.next();
    expect(r.shown).toHaveLength(3);
  });

  it.each([
    [
      'continues a recording started here less than 6 hours ago',
      SERMON_ITEM_CONTINUES_MS - 1,
      false,
      ['continue /s/1'],
    ],
    ['runs the Listen action for an older one', SERMON_ITEM_CONTINUES_MS, false, ['listen']],
    ['leaves a running recording alone', 1000, true, []],
  ])('the sermon %s', async (_, age, running, calls) => {
    const r = await started();
    r.listening.last = { dir: '/s/1', at: Date.UTC(2026, 11, 20, 10) - age };
    r.listening.running = running;
    await r.service.goLive('sermon', 0);
    expect(r.listening.calls).toEqual(calls);
  });

  it.each([
    [
      'a video whose file is not on this computer',
      makeItem('video', 'x', 'Mission film', { mediaId: 'm-gone' }),
      '“Mission film” has nothing to show: its video is not on this computer. The screen keeps its slide.',
    ],
    [
      'a video with none chosen',
      makeItem('video', 'x', 'Video'),
      '“Video” has nothing to show: no video is chosen for it. The screen keeps its slide.',
    ],
    [
      'a song not in the library',
      makeItem('song', 'x', 'Be Still', { songId: 'gone' }),
      '“Be Still” has nothing to show: its song is not in the library. The screen keeps its slide.',
    ],
    [
      'a reading without a reference',
      makeItem('scripture', 'x', 'Scripture reading', { reference: '' }),
      '“Scripture reading” has nothing to show: no reading is chosen for it. The screen keeps its slide.',
    ],
    ['an audio item (it plays, shows nothing)', makeItem('audio', 'x', 'Prelude', { mediaId: 'm-track' }), null],
    ['a video that is here', makeItem('video', 'x', 'Film', { mediaId: 'm-video' }), null],
  ])('going live on %s tells the operator when it has nothing to show', async (_, item, notice) => {
    const lib = library();
    lib.agendas[0].items.splice(1, 0, item);
    const r = rig(JSON.stringify(lib));
    await r.service.load();
    await r.service.settled();
    await r.service.goLive('song', 0);
    const before = r.shown.length;
    await r.service.next();
    await r.service.next();
    expect(r.service.view.get().live?.itemId).toBe('x');
    expect(r.notices).toEqual(notice ? [`warning: ${notice}`] : []);
    if (notice) expect(r.shown).toHaveLength(before + 1);
  });

  it('a restart within 3 hours restores the position with its background, not its Hold or audio', async () => {
    const at = Date.UTC(2026, 11, 20, 10);
    const pos = JSON.stringify({ itemId: 'song', idx: 1, agendaId: 'A', at: at - 3600e3 });
    const r = await started(new Map([[KEYS.livePosition, pos]]), at);
    expect(r.service.view.get().live).toEqual({ itemId: 'song', idx: 1 });
    expect(r.looks.at(-1)).toMatchObject({ bgFile: 'hill.jpg' });
    expect([r.screen.hold, r.audio, r.shown]).toEqual([false, [], []]);
    await r.service.next();
    expect(r.service.view.get().live).toEqual({ itemId: 'sermon', idx: 0 });
  });

  it('after another service is opened, next starts its first item and previous does nothing', async () => {
    const r = await started();
    await r.service.goLive('song', 1);
    r.service.openService('B');
    await r.service.settled();
    await r.service.previous();
    expect(r.service.view.get().live).toEqual({ itemId: 'song', idx: 1 });
    await r.service.next();
    expect(r.service.view.get().live).toEqual({ itemId: 'logo', idx: 0 });
    expect(r.shown.at(-1)?.kind).toBe('logo');
  });

  it('a new service clears the stored position (as null)', async () => {
    const r = await started();
    await r.service.goLive('song', 0);
    expect(JSON.parse(r.kv.data.get(KEYS.livePosition)!)).toMatchObject({ itemId: 'song', agendaId: 'A' });
    r.service.newService();
    expect(r.kv.data.get(KEYS.livePosition)).toBe('null');
    expect(r.service.view.get()).toMatchObject({ live: null, selectedId: null });
  });

  it('changing the live item’s background audio applies it at once', async () => {
    const r = await started();
    await r.service.goLive('song', 0);
    r.service.editItem('song', { bgAudioId: 'm-track', bgLoop: false });
    r.service.editItem('song', { title: 'Not audio' });
    expect(r.audio).toEqual(['play m-track']);
  });

  it('a song added from the list takes its downloaded backing track; double-clicked it goes live', async () => {
    const r = await started();
    r.service.select('video');
    r.service.addSong(r.service.library.get().songs[0], true);
    await r.service.settled();
    const items = r.service.agenda()!.items;
    expect(items.map((i) => i.kind)).toEqual(['song', 'sermon', 'video', 'song']);
    expect(items[3]).toMatchObject({ bgAudioId: 'm-track', bgLoop: false });
    await vi.waitFor(() => expect(r.service.view.get().live).toEqual({ itemId: items[3].id, idx: 0 }));
    expect(r.shown.map((s) => s.body)).toEqual(['a']);
  });
});

describe('for the other pages and the song editor', () => {
  it('adds media to the open service, or says to open one', async () => {
    const r = rig(JSON.stringify({ ...library(), currentAgendaId: null }));
    await r.service.load();
    expect(r.service.onAddToService(video)).toBe(false);
    expect(r.notices).toEqual([`error: ${NO_AGENDA}`]);
    r.service.openService('A');
    r.service.onAddToService(track);
    expect(r.service.agenda()!.items.at(-1)).toMatchObject({ kind: 'audio', title: 'Track', mediaId: 'm-track' });
    expect(r.service.agenda()!.items.at(-1)!.id).toMatch(/^[0-9a-z]{8}$/);
    expect(r.notices.at(-1)).toBe('success: Added “Track” to Sunday.');
  });

  it('the template saved unchanged is refused and the editor stays open', async () => {
    const r = rig();
    await r.service.load();
    r.service.editSong(null);
    expect(r.service.saveSong(r.service.editor.get()!.text)).toBe(false);
    expect(r.status.at(-1)).toBe('A song needs at least one section of lyrics.');
    expect(r.service.editor.get()).not.toBeNull();
    expect(r.service.saveSong('Be Still\n\n[Verse 1]\nBe still my soul')).toBe(true);
    expect(r.service.library.get().songs.map((s) => s.title)).toEqual(['Grace', 'Be Still']);
  });

  it('an edited song keeps its id; one without a source keeps its order', async () => {
    const r = rig();
    await r.service.load();
    r.service.editSong('s1');
    r.service.saveSong('Grace Again\n\n[Chorus]\nnew');
    const s = r.service.library.get().songs[0];
    expect([s.id, s.title, s.sections, s.order]).toEqual(['s1', 'Grace Again', [{ tag: 'C', text: 'new' }], []]);
  });

  it('songs from files: every song whose title the library did not have comes in', async () => {
    const r = rig();
    await r.service.load();
    const s = (title: string, text = 'x') => ({
      id: `${title}${text}`,
      title,
      sections: [{ tag: 'V1', text }],
      order: [],
    });
    r.service.importSongs([s('grace'), s('New'), s('New', 'other words')]);
    expect(r.status.at(-1)).toBe('Imported 2 songs (1 already in the library).');
    expect(r.service.library.get().songs.map((x) => [x.title, x.sections[0].text])).toEqual([
      ['Grace', 'a'],
      ['New', 'x'],
      ['New', 'other words'],
    ]);
    // A second import of the same files finds them in the library now.
    r.service.importSongs([s('New')]);
    expect(r.status.at(-1)).toBe('Imported 0 songs (1 already in the library).');
    r.service.importSongs([]);
    expect(r.status.at(-1)).toMatch(/^No songs found in those files/);
  });

  it('songs from files: the files not read are a warning beside the status', async () => {
    const r = rig();
    await r.service.load();
    const s = { id: 'n', title: 'New', sections: [{ tag: 'V1', text: 'x' }], order: [] };
    r.service.importSongs([s], [{ name: 'bad.xml', reason: 'not well-formed XML' }]);
    expect(r.status.at(-1)).toBe('Imported 1 song.');
    expect(r.notices).toEqual(['warning: 1 file not read: bad.xml (not well-formed XML).']);
    r.service.importSongs([], [{ name: 'worse.xml', reason: 'no verses' }]);
    expect(r.status.at(-1)).toMatch(/^No songs found in those files/);
    expect(r.notices.at(-1)).toBe('warning: 1 file not read: worse.xml (no verses).');
  });
});

describe('the slides after an edit', () => {
  // A reading, a text and a song beside the video of the usual agenda.
  const edited = (): SongLibrary => {
    const lib = library();
    const items = [
      makeItem('scripture', 'reading', 'Gospel', { reference: 'John 3:16' }),
      makeItem('text', 'text', 'Welcome', { body: 'Good morning\n\nPlease sit' }),
      ...lib.agendas[0].items,
    ];
    return { ...lib, agendas: [{ ...lib.agendas[0], items }, lib.agendas[1]] };
  };

  it.each<[string, (s: ServiceState) => void, string[], string | null]>([
    // The title of a reading is on none of its slides: nothing is announced or drawn again.
    ['a reading’s title', (s) => s.editItem('reading', { title: 'The Gospel' }), [], null],
    ['an item’s title its slides do not show', (s) => s.editItem('song', { title: 'Amazing' }), [], null],
    [
      'a text’s title, on its first slide',
      (s) => s.editItem('text', { title: 'Welcome all' }),
      ['text'],
      'Welcome all',
    ],
    ['a text’s body', (s) => s.editItem('text', { body: 'Hello' }), ['text'], 'Welcome'],
    [
      'a song’s lyrics',
      (s) => s.update((l) => ({ ...l, songs: [{ ...l.songs[0], sections: [{ tag: 'V1', text: 'c' }] }] })),
      ['song'],
      null,
    ],
    ['the reading’s passage', (s) => s.editItem('reading', { reference: 'John 3:17' }), ['reading'], null],
    ['a removed item', (s) => s.removeItem('video'), ['video'], null],
  ])('%s', async (_, edit, changed, textTitle) => {
    const r = rig(JSON.stringify(edited()));
    await r.service.load();
    await r.service.settled();
    const before = r.service.slides.get();
    expect(before.get('reading')?.[0]?.body).toBe('For God so loved the world');
    let announced = 0;
    r.service.slides.subscribe(() => announced++);
    edit(r.service);
    await r.service.settled();
    const after = r.service.slides.get();
    const ids = new Set([...before.keys(), ...after.keys()]);
    expect([...ids].filter((id) => before.get(id) !== after.get(id))).toEqual(changed);
    expect(announced).toBe(changed.length ? 1 : 0);
    if (textTitle !== null) expect(after.get('text')?.[0]?.title).toBe(textTitle);
    // A slide of a changed item that came out the same is the one drawn before.
    if (textTitle !== null && textTitle !== 'Welcome') expect(after.get('text')?.[1]).toBe(before.get('text')?.[1]);
  });

  // The service loaded with its slides made, and the frames after edits held until `paint`.
  const heldFrames = async () => {
    const paints: (() => void)[] = [];
    const r = rig(JSON.stringify(edited()), {
      afterPaint: (run) => {
        paints.push(run);
        return () => undefined;
      },
    });
    const paint = () => paints.splice(0).forEach((run) => run());
    await r.service.load();
    paint();
    await r.service.settled();
    return { r, paints, paint };
  };

  it('going live or stepping right after an edit waits for its slides, never those of the text before', async () => {
    const { r, paint } = await heldFrames();
    r.service.editItem('text', { title: 'Wel' });
    const live = r.service.goLive('text', 0);
    await new Promise((done) => setTimeout(done, 0));
    expect(r.shown).toEqual([]);
    paint();
    await live;
    expect(r.shown.map((x) => x.title)).toEqual(['Wel']);
    // → right after the next slide's text changed shows it as it is now.
    r.service.editItem('text', { body: 'Good morning\n\nPlease stand' });
    const step = r.service.next();
    await new Promise((done) => setTimeout(done, 0));
    expect(r.shown).toHaveLength(1);
    paint();
    await step;
    expect(r.shown.at(-1)?.body).toContain('Please stand');
    // Without an edit pending, going live does not wait for anything.
    await r.service.goLive('text', 0);
    expect(r.shown.at(-1)?.title).toBe('Wel');
  });

  it('the edits made before a frame is painted become slides once, after that frame', async () => {
    const { r, paints, paint } = await heldFrames();
    let announced = 0;
    r.service.slides.subscribe(() => announced++);
    for (const title of ['W', 'We', 'Wel']) r.service.editItem('text', { title });
    let settled = false;
    const waiting = r.service.settled().then(() => (settled = true));
    await new Promise((done) => setTimeout(done, 0));
    // The edits are in the document at once; the slides wait for the frame, and so does settled().
    expect([r.service.item('text')?.title, paints.length, announced, settled]).toEqual(['Wel', 1, 0, false]);
    expect(r.service.slidesOf('text')[0].title).toBe('Welcome');
    paint();
    await waiting;
    expect([announced, r.service.slidesOf('text')[0].title, paints.length]).toEqual([1, 'Wel', 0]);
  });
});
