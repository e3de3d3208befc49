import { describe, expect, it, vi } from 'vitest';
import {
  addSongs,
  backgroundFiles,
  backgroundTitle,
  dragItem,
  insertItem,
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
    ['{"version": 7, "songs": [{"id":"s"}], "extra": true}', { songs: 1, agendas: 0, current: null }],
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
