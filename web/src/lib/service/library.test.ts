import { describe, expect, it, vi } from 'vitest';
import {
  addSongs,
  backgroundFiles,
  backgroundTitle,
  dragItem,
  droppedNotice,
  dropsAnything,
  insertItem,
  ITEM_KINDS,
  LIBRARY_LIMITS,
  libraryForStorage,
  makeItem,
  mediaPatch,
  moveItem,
  newAgenda,
  newId,
  newMediaItemId,
  readLibrary,
  referencePatch,
  searchSongs,
  withBackgroundAddress,
  type AgendaItem,
  type SongLibrary,
} from './library';
import { LibrarySaver, SAVE_DELAY_MS } from './saver';
import { MAX_SONG } from '../songs/limits';

const items = (...ids: string[]): AgendaItem[] => ids.map((id) => makeItem('text', id, id));
const ids = (list: AgendaItem[]) => list.map((i) => i.id).join('');

describe('reading the stored library', () => {
  it.each([
    ['', { songs: 0, agendas: 0, current: null }],
    ['   \n', { songs: 0, agendas: 0, current: null }],
    [
      '{"songs": 3, "agendas": [{"id":"a","name":"n","date":"","items":[]}], "currentAgendaId": "a"}',
      { songs: 0, agendas: 1, current: 'a' },
    ],
    [
      '{"version": 7, "songs": [{"id":"s","title":"A","sections":[]}], "extra": true}',
      { songs: 1, agendas: 0, current: null },
    ],
  ])('%j', (text, want) => {
    const r = readLibrary(text);
    expect(r.ok).toBe(true);
    if (!r.ok) return;
    expect(r.library.version).toBe(1);
    expect(Object.keys(r.library).sort()).toEqual(['agendas', 'currentAgendaId', 'songs', 'version']);
    expect({
      songs: r.library.songs.length,
      agendas: r.library.agendas.length,
      current: r.library.currentAgendaId,
    }).toEqual(want);
  });

  it.each(['{"songs": [', 'null', '[1]', '"text"'])('fails on %j', (text) => {
    expect(readLibrary(text).ok).toBe(false);
  });
});

// Whether a library has, at every level, the shape the pages take it to have (written apart from
// the reader, so that the reader is held to the types and not to itself).
function wellFormed(lib: SongLibrary): string[] {
  const bad: string[] = [];
  const str = (v: unknown, where: string) => typeof v === 'string' || bad.push(where);
  const unique = (ids: string[], where: string) => new Set(ids).size === ids.length || bad.push(`${where} ids`);
  if (!Array.isArray(lib.songs) || !Array.isArray(lib.agendas)) return ['lists'];
  for (const s of lib.songs) {
    if (typeof s !== 'object' || s === null) return ['song'];
    str(s.id, 'song id');
    str(s.title, 'song title');
    if (!Array.isArray(s.sections) || !Array.isArray(s.order)) bad.push('song lists');
    else for (const sec of s.sections) str(sec?.tag, 'tag') && str(sec?.text, 'text');
  }
  unique(
    lib.songs.map((s) => s.id),
    'song',
  );
  const items: string[] = [];
  for (const a of lib.agendas) {
    str(a?.id, 'agenda id');
    str(a?.name, 'agenda name');
    str(a?.date, 'agenda date');
    if (!Array.isArray(a?.items)) bad.push('items');
    else
      for (const i of a.items) {
        if (typeof i !== 'object' || i === null || !ITEM_KINDS.includes(i.kind)) bad.push('item');
        str(i?.id, 'item id');
        str(i?.title, 'item title');
        items.push(i?.id);
      }
  }
  unique(
    lib.agendas.map((a) => a.id),
    'agenda',
  );
  unique(items, 'item');
  return bad;
}

const song = (id: unknown, title: unknown = 'Song', sections: unknown = [{ tag: 'v1', text: 'la' }]) => ({
  id,
  title,
  sections,
  order: [],
});
const item = (id: unknown, kind: unknown = 'text', title: unknown = 'Words', own: object = {}) => ({
  id,
  kind,
  title,
  ...own,
});
const service = (items: unknown, name: unknown = 'Sunday', id: unknown = 'a1') => ({
  id,
  name,
  date: '2026-12-20',
  items,
});
const doc = (o: object) => JSON.stringify({ version: 1, songs: [], agendas: [], currentAgendaId: 'a1', ...o });

describe('a stored library of the wrong shape', () => {
  // What the page gets of each: the song titles, the services with their items' titles, and the
  // notice (the part before where the text is kept).
  const rows: [string, string, { songs: string[]; agendas: string[] }, string][] = [
    [
      'an item that is null',
      doc({ agendas: [service([null, item('i1')])] }),
      { songs: [], agendas: ['Sunday: Words'] },
      '1 item of the service “Sunday” could not be read and was left out',
    ],
    [
      'items that are a string',
      doc({ agendas: [service('x'), service([item('i1')], 'Evening', 'a2')] }),
      { songs: [], agendas: ['Sunday: ', 'Evening: Words'] },
      'The items of the service “Sunday” could not be read and were left out',
    ],
    [
      'songs that are a number',
      doc({ songs: 5, agendas: [service([item('i1', 'song', 'Hymn', { songId: 's1' })])] }),
      { songs: [], agendas: ['Sunday: Hymn'] },
      'The song list could not be read and was left out',
    ],
    [
      'a song whose sections are null, items of kinds there are not',
      doc({ songs: [song('s1', 'A', null), song('s2', 'B')], agendas: [service([item('i1', 'hologram'), 7, 'x'])] }),
      { songs: ['B'], agendas: ['Sunday: '] },
      '1 song could not be read and was left out; 3 items of the service “Sunday” could not be read and were left out',
    ],
    [
      'titles that are numbers or null',
      doc({ songs: [song('s1', 42)], agendas: [service([item('i1', 'scripture', null)], 12)] }),
      { songs: ['Untitled song'], agendas: ['Untitled service: Scripture'] },
      '3 entries without a usable id, title or setting were mended',
    ],
    [
      'sections and services that are no records',
      doc({
        songs: [song('s1', 'A', [null, { tag: 'v1', text: 'ok' }, { tag: 3, text: 'x' }]), song('s2', 'B', [null]), {}],
        agendas: [null, 5, service([item('i1')]), {}, { title: 'x' }],
      }),
      { songs: ['A'], agendas: ['Sunday: Words'] },
      '2 songs could not be read and were left out; 2 sections of songs could not be read and were left out; 4 services could not be read and were left out',
    ],
    [
      'missing and duplicate ids',
      doc({
        songs: [song('s1', 'First'), song('s1', 'Second'), song(undefined, 'Third')],
        agendas: [service([item('i1'), item('i1'), item(null)]), service([item('i1')], 'Copy')],
      }),
      { songs: ['First', 'Second', 'Third'], agendas: ['Sunday: Words Words Words', 'Copy: Words'] },
      '6 entries without a usable id, title or setting were mended',
    ],
    [
      'fields of the wrong type',
      doc({
        agendas: [
          service([
            item('i1', 'scripture', 'Reading', { reference: 3, perSlide: 9, bgLoop: 'yes', bg: 'sky' }),
            item('i2', 'audio', 'Music', { mediaId: 'm1', bgLoop: false, bg: { bgKind: 'image', overlay: 'dark' } }),
          ]),
        ],
      }),
      { songs: [], agendas: ['Sunday: Reading Music'] },
      '5 entries without a usable id, title or setting were mended',
    ],
    [
      // Shown on the output when the item goes live: no stored library may name a server there.
      'item backgrounds that name a server',
      doc({
        agendas: [
          service([
            item('i1', 'text', 'Welcome', {
              bg: { bgKind: 'image', image: 'http://127.0.0.1:8123/wall.png', bgFile: 'hill.jpg' },
            }),
            item('i2', 'text', 'Sea', {
              bg: { bgKind: 'video', video: 'https://example.org/sea.mp4', videoPoster: '//example.org/p.jpg' },
            }),
          ]),
        ],
      }),
      { songs: [], agendas: ['Sunday: Welcome Sea'] },
      '3 entries without a usable id, title or setting were mended',
    ],
    [
      'numbers no double holds, as the core hands them on',
      doc({ songs: [song('s1', 'Ok')], agendas: [service([item('i1', 'text', 'Words')])] })
        .replace('"title":"Ok"', '"title":1e400')
        .replace('"kind":"text"', '"kind":"text","bg":{"bgKind":"image","overlay":-1e400}'),
      { songs: ['Untitled song'], agendas: ['Sunday: Words'] },
      '2 entries without a usable id, title or setting were mended',
    ],
    [
      'huge strings',
      doc({
        songs: [song('s1', 'T'.repeat(2_000_000)), song('s2', 'Big', [{ tag: 'v1', text: 'x'.repeat(MAX_SONG + 1) }])],
        agendas: [service([item('i1', 'text', 'Notes', { body: 'b'.repeat(1_000_000) }), item('x'.repeat(10_000))])],
      }),
      { songs: ['T'.repeat(LIBRARY_LIMITS.title)], agendas: ['Sunday: Notes Words'] },
      '1 song could not be read and was left out; 2 texts longer than a library keeps were cut short; 1 entry without a usable id, title or setting was mended',
    ],
  ];

  it.each(rows)('%s', (_what, text, want, notice) => {
    let n = 0;
    const r = readLibrary(text, () => `new${++n}`);
    expect(r.ok).toBe(true);
    if (!r.ok) return;
    expect(wellFormed(r.library)).toEqual([]);
    expect({
      songs: r.library.songs.map((s) => s.title),
      agendas: r.library.agendas.map((a) => `${a.name}: ${a.items.map((i) => i.title).join(' ')}`),
    }).toEqual(want);
    expect(dropsAnything(r.dropped)).toBe(true);
    expect(droppedNotice(r.dropped, { as: 'library.json.bad' })).toBe(
      `${notice}; the library as it was is kept as library.json.bad.`,
    );
    // Read again, what was saved is what the page had: nothing more to leave out.
    const again = readLibrary(JSON.stringify(r.library));
    expect(again.ok && again.library).toEqual(r.library);
    expect(again.ok && dropsAnything(again.dropped)).toBe(false);
  });

  it('keeps the first of two entries with one id and gives the others new ones; what named it means the first', () => {
    let n = 0;
    const r = readLibrary(
      doc({
        songs: [song('s1', 'First'), song('s1', 'Second')],
        agendas: [service([item('i1', 'song', 'Hymn', { songId: 's1' })]), service([], 'Later')],
      }),
      () => `new${++n}`,
    );
    if (!r.ok) throw new Error(r.error);
    expect(r.library.songs.map((s) => s.id)).toEqual(['s1', 'new1']);
    expect(r.library.agendas.map((a) => a.id)).toEqual(['a1', 'new2']);
    expect(r.library.currentAgendaId).toBe('a1');
    expect(r.library.agendas[0].items[0]).toEqual({ id: 'i1', kind: 'song', title: 'Hymn', songId: 's1' });
  });

  it('takes a library of the right shape as it is, and says nothing', () => {
    const lib: SongLibrary = {
      version: 1,
      songs: [
        {
          id: 's1',
          title: 'A',
          author: 'B',
          sections: [{ tag: 'c', text: 'x\ny' }],
          order: ['c', 'c'],
          keepSlides: true,
          source: 'songbook:1',
          trackUrl: 'https://x',
        },
      ],
      agendas: [
        {
          id: 'a1',
          name: 'Sunday',
          date: '2026-12-20',
          items: [
            { id: 'i1', kind: 'song', title: 'A', songId: 's1', bgAudioId: '__stop', bgLoop: false },
            {
              id: 'i2',
              kind: 'scripture',
              title: 'John 3:16',
              reference: 'John 3:16',
              translation: 'kjv',
              perSlide: '2',
            },
            {
              id: 'i3',
              kind: 'text',
              title: 'News',
              body: 'a\n\nb',
              bg: { bgKind: 'video', video: 'backgrounds/v.mp4', bgFile: 'v.mp4', overlay: 0.4, title: 'Sea' },
            },
          ],
        },
        // Older libraries date nothing.
        { id: 'a2', name: 'Old', date: '', items: [] },
      ],
      currentAgendaId: 'a1',
    };
    const r = readLibrary(JSON.stringify(lib));
    expect(r.ok && r.library).toEqual(lib);
    expect(r.ok && dropsAnything(r.dropped)).toBe(false);
  });

  it('says why the text as it was could not be kept, and that nothing is saved', () => {
    const r = readLibrary(doc({ songs: 5 }));
    if (!r.ok) throw new Error(r.error);
    expect(droppedNotice(r.dropped, { error: 'disk full' })).toBe(
      'The song list could not be read and was left out. The library as it was could not be kept aside (disk full), so changes are not saved until the console starts again.',
    );
  });
});

describe('ids', () => {
  it('are the time in base 36 and five random characters; media items eight random ones', () => {
    const rand = vi.fn(() => 0.999);
    expect(newId(36 ** 3, rand)).toBe('1000zzzzz');
    expect(newMediaItemId(() => 0)).toBe('00000000');
    expect(new Set(Array.from({ length: 200 }, () => newId(5))).size).toBe(200);
  });
});

describe('saving 400 ms after the last change', () => {
  function rig() {
    vi.useFakeTimers();
    const saved: string[] = [];
    const failures: string[] = [];
    const again: string[] = [];
    let fail = false;
    const saver = new LibrarySaver({
      save: (json) => (fail ? Promise.reject('disk full') : (saved.push(json), Promise.resolve())),
      failed: (e) => failures.push(e),
      savedAgain: () => again.push(saved.at(-1) ?? ''),
      setTimer: (fn, ms) => setTimeout(fn, ms),
      clearTimer: (h) => clearTimeout(h as ReturnType<typeof setTimeout>),
    });
    return { saver, saved, failures, again, failNext: () => (fail = true), spaceFreed: () => (fail = false) };
  }

  it('writes many edits as one save of the last document', async () => {
    const { saver, saved } = rig();
    saver.enable();
    for (let i = 0; i < 20; i++) {
      saver.changed(() => `doc ${i}`);
      await vi.advanceTimersByTimeAsync(SAVE_DELAY_MS - 1);
    }
    expect(saved).toEqual([]);
    await vi.advanceTimersByTimeAsync(1);
    expect(saved).toEqual(['doc 19']);
    vi.useRealTimers();
  });

  it('never saves after a failed load, even when flushed', async () => {
    const { saver, saved } = rig();
    saver.changed(() => 'edit');
    await saver.flush();
    await vi.advanceTimersByTimeAsync(1000);
    expect(saved).toEqual([]);
    vi.useRealTimers();
  });

  it('flushes a waiting change at once and not again when the timer would have run', async () => {
    const { saver, saved } = rig();
    saver.enable();
    saver.changed(() => 'last edit');
    await saver.flush();
    expect(saved).toEqual(['last edit']);
    await vi.advanceTimersByTimeAsync(1000);
    expect(saved).toEqual(['last edit']);
    expect(saver.waiting).toBe(false);
    vi.useRealTimers();
  });

  it('reports a failed save, tries again on the next change and says when saving works again', async () => {
    const { saver, saved, failures, again, failNext, spaceFreed } = rig();
    saver.enable();
    saver.changed(() => 'a');
    await vi.advanceTimersByTimeAsync(SAVE_DELAY_MS);
    expect(again).toEqual([]);
    failNext();
    saver.changed(() => 'b');
    await vi.advanceTimersByTimeAsync(SAVE_DELAY_MS);
    saver.changed(() => 'c');
    await vi.advanceTimersByTimeAsync(SAVE_DELAY_MS);
    expect(failures).toEqual(['disk full', 'disk full']);
    expect(saved).toEqual(['a']);
    spaceFreed();
    saver.changed(() => 'd');
    await saver.flush();
    saver.changed(() => 'e');
    await vi.advanceTimersByTimeAsync(SAVE_DELAY_MS);
    expect(saved).toEqual(['a', 'd', 'e']);
    expect(again).toEqual(['d']);
    vi.useRealTimers();
  });
});

describe('the order of service', () => {
  it.each([
    // from, to, result: dragged down lands after the target, up before it
    [0, 2, 'bca'],
    [2, 0, 'cab'],
    [1, 1, 'abc'],
    [0, 5, 'abc'],
  ])('drag %i onto %i', (from, to, want) => {
    expect(ids(dragItem(items('a', 'b', 'c'), from, to))).toBe(want);
  });

  it.each([
    [0, -1, 'abc'],
    [0, 1, 'bac'],
    [2, 1, 'abc'],
    [2, -1, 'acb'],
  ] as const)('move %i by %i', (index, stepBy, want) => {
    expect(ids(moveItem(items('a', 'b', 'c'), index, stepBy))).toBe(want);
  });

  it('inserts after the selected item, at the end without one', () => {
    const x = makeItem('logo', 'x');
    expect(ids(insertItem(items('a', 'b'), x, 'a'))).toBe('axb');
    expect(ids(insertItem(items('a', 'b'), x, null))).toBe('abx');
    expect(ids(insertItem(items('a', 'b'), x, 'gone'))).toBe('abx');
  });

  it('gives added items their kind’s title and own keys', () => {
    expect(makeItem('sermon', 'i')).toEqual({ id: 'i', kind: 'sermon', title: 'Sermon' });
    expect(makeItem('text', 'i')).toEqual({ id: 'i', kind: 'text', title: 'Text / announcement', body: '' });
    expect(makeItem('audio', 'i')).toEqual({ id: 'i', kind: 'audio', title: 'Audio', bgLoop: false });
  });

  it.each([
    // The title the add button gives, and the one older libraries and service files carry.
    ['Scripture', undefined, 'Psalms 23', true],
    ['Scripture reading', undefined, 'John 3:16-18', true],
    ['', undefined, 'Psalms 23', true],
    ['  ', 'Psalms 23', 'Psalms 24', true],
    ['John 3:16', 'John 3:16', 'John 3:17', true],
    // Typed by the operator: kept, also when it merely starts like a first title.
    ['Gospel', 'John 3:16', 'John 3:17', false],
    ['Scripture for the children', undefined, 'Mark 10:14', false],
  ])('a reading titled %j (reference %j) chosen as %j retitles: %s', (title, reference, chosen, retitles) => {
    const item = makeItem('scripture', 'i', title, { reference });
    item.title = title;
    expect(referencePatch(item, chosen)).toEqual(
      retitles ? { reference: chosen, title: chosen } : { reference: chosen },
    );
  });

  it('a reading added with the add button takes its first reference, then follows it until renamed', () => {
    let item = makeItem('scripture', 'i', undefined, { reference: '' });
    expect(item.title).toBe('Scripture');
    for (const r of ['Psalms 23', 'John 3:16-18']) item = { ...item, ...referencePatch(item, r) };
    expect(item.title).toBe('John 3:16-18');
    item = { ...item, title: 'The Gospel' };
    expect(referencePatch(item, 'John 3:16')).toEqual({ reference: 'John 3:16' });
  });

  it.each([
    ['Video', true],
    ['', true],
    ['Opening film', false],
  ])('a media item titled %j retitles: %s', (title, retitles) => {
    const item = { ...makeItem('video', 'i'), title };
    expect(mediaPatch(item, { id: 'm', title: 'Sunrise' })).toEqual(
      retitles ? { mediaId: 'm', title: 'Sunrise' } : { mediaId: 'm' },
    );
  });

  it('new and copied services: first, current, named by the UTC date, copies with new ids', () => {
    const now = Date.UTC(2026, 2, 1, 23, 30);
    let n = 0;
    const id = () => `n${n++}`;
    const lib: SongLibrary = { version: 1, songs: [], agendas: [], currentAgendaId: null };
    const one = newAgenda(lib, now, undefined, id);
    const first = { ...one.agendas[0], items: items('a', 'b') };
    const two = newAgenda({ ...one, agendas: [first] }, now, first, id);
    expect(two.agendas.map((a) => a.name)).toEqual(['Sunday service 2026-03-01', 'Sunday service 2026-03-01']);
    expect(two.currentAgendaId).toBe(two.agendas[0].id);
    expect(two.agendas[0].items.map((i) => [i.id, i.title])).toEqual([
      ['n2', 'a'],
      ['n3', 'b'],
    ]);
  });
});

describe('an item background', () => {
  it.each([
    ['Background: Misty Peaks by A. Lee (Pexels).', 'Misty Peaks'],
    ['Background: Chapel window', 'Chapel window'],
    ['Background: Dawn.', 'Dawn'],
    ['Could not download that background: offline. Check the internet connection.', null],
  ])('%j gives the title %j', (status, want) => {
    expect(backgroundTitle(status)).toBe(want);
  });

  it.each([
    [
      'a server: dropped',
      { bgKind: 'image', image: 'https://example.org/wall.png', bgFile: 'hill.jpg', title: 'Hill' },
      { bgKind: 'image', bgFile: 'hill.jpg', title: 'Hill' },
      true,
    ],
    [
      'an earlier run’s relay address: the file it names, rebuilt by its name',
      { bgKind: 'image', image: 'http://127.0.0.1:4711/old/home/ann/.local/share/orvane/backgrounds/hill.jpg' },
      { bgKind: 'image', image: 'backgrounds/hill.jpg', bgFile: 'hill.jpg' },
      false,
    ],
    [
      'a relay address of a file outside the data folder: dropped',
      { bgKind: 'video', video: 'http://127.0.0.1:4711/old/tmp/sea.mp4', bgFile: 'sea.mp4' },
      { bgKind: 'video', bgFile: 'sea.mp4' },
      true,
    ],
    [
      'a stock background: its still stays',
      {
        bgKind: 'video',
        bgId: 'pexels-video-1',
        bgFile: 'pexels-video-1.mp4',
        videoPoster: 'https://images.pexels.com/v/1.jpeg',
      },
      {
        bgKind: 'video',
        bgId: 'pexels-video-1',
        bgFile: 'pexels-video-1.mp4',
        videoPoster: 'https://images.pexels.com/v/1.jpeg',
      },
      false,
    ],
  ])('read back, %s', (_, bg, want, counted) => {
    const r = readLibrary(doc({ agendas: [service([item('i1', 'logo', 'Logo', { bg })])] }));
    if (!r.ok) throw new Error(r.error);
    expect(r.library.agendas[0].items[0].bg).toEqual(want);
    expect(dropsAnything(r.dropped)).toBe(counted);
    expect(backgroundFiles(r.library)).toEqual(want.bgFile ? [`backgrounds/${want.bgFile}`] : []);
  });

  it('is stored by its file name, and its address rebuilt when loaded', () => {
    const bg = {
      bgKind: 'image',
      image: 'http://127.0.0.1:4711/t/backgrounds/hill.jpg',
      bgFile: 'hill.jpg',
      title: 'Hill',
    };
    const stock = {
      bgKind: 'video',
      video: 'https://videos.pexels.com/v.mp4',
      videoPoster: 'https://images.pexels.com/p.jpg',
    };
    const lib: SongLibrary = {
      version: 1,
      songs: [],
      agendas: [
        {
          id: 'a',
          name: 'n',
          date: '',
          items: [
            { ...makeItem('logo', 'i'), bg },
            { ...makeItem('logo', 'j'), bg: stock },
          ],
        },
      ],
      currentAgendaId: 'a',
    };
    const stored = JSON.parse(JSON.stringify(libraryForStorage(lib))) as SongLibrary;
    expect(stored.agendas[0].items[0].bg).toEqual({ bgKind: 'image', bgFile: 'hill.jpg', title: 'Hill' });
    expect(stored.agendas[0].items[1].bg).toEqual(stock);
    expect(backgroundFiles(stored)).toEqual(['backgrounds/hill.jpg']);
    const loaded = withBackgroundAddress(
      stored,
      'backgrounds/hill.jpg',
      'http://127.0.0.1:5000/x/backgrounds/hill.jpg',
    );
    expect(loaded.agendas[0].items[0].bg?.image).toBe('http://127.0.0.1:5000/x/backgrounds/hill.jpg');
  });
});

describe('songs', () => {
  const song = (id: string, title: string, text = '', source?: string) => ({
    id,
    title,
    sections: [{ tag: 'v1', text }],
    order: [],
    ...(source ? { source } : {}),
  });

  it('the list searches titles and lyrics, sorts by title, shows at most the limit', () => {
    const songs = [
      song('1', 'Zion'),
      song('2', 'amazing grace', 'how sweet the sound'),
      song('3', 'Be Still', 'SOUND'),
    ];
    expect(searchSongs(songs, 'sound').map((s) => s.id)).toEqual(['2', '3']);
    expect(searchSongs(songs, '').map((s) => s.id)).toEqual(['2', '3', '1']);
    const many = Array.from({ length: 80 }, (_, i) => song(String(i), `Song ${String(i).padStart(2, '0')}`));
    expect(searchSongs(many, '')).toHaveLength(60);
  });

  it('songs added from elsewhere skip a source already in the library, never a song without one', () => {
    const lib: SongLibrary = { version: 1, songs: [song('a', 'A', '', 'veyra:1')], agendas: [], currentAgendaId: null };
    const r = addSongs(lib, [
      song('b', 'B', '', 'veyra:1'),
      song('c', 'C'),
      song('d', 'C'),
      song('e', 'E', '', 'veyra:2'),
      song('f', 'F', '', 'veyra:2'),
    ]);
    expect(r.library.songs.map((s) => s.id)).toEqual(['a', 'c', 'd', 'e']);
    expect(r.added).toBe(3);
  });
});
