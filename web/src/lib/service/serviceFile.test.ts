import { describe, expect, it } from 'vitest';
import { defaultLook } from '../../slides/look';
import { makeItem, type Agenda, type SongLibrary } from './library';
import {
  buildManifest,
  exportNotice,
  importNotice,
  mediaReference,
  mergeService,
  NOT_A_SERVICE,
  proposedName,
  readService,
  safeTheme,
} from './serviceFile';

const song = (id: string, title: string) => ({ id, title, sections: [{ tag: 'v1', text: 'x' }], order: [] });

describe('the media reference of a look', () => {
  const name = (n: number) => 'a'.repeat(n - 4) + '.jpg';
  it.each([
    [{ bgKind: 'image', bgFile: name(120) }, `backgrounds/${name(120)}`],
    [{ bgKind: 'image', bgFile: name(121) }, null],
    [{ bgKind: 'image', bgFile: '.hidden.jpg' }, null],
    [{ bgKind: 'image', bgFile: '../x.jpg' }, null],
    [{ bgKind: 'image', bgFile: 'a b.jpg', bgId: 'stock1' }, null],
    [{ bgKind: 'video', bgId: 'stock1' }, 'backgrounds/stock1.mp4'],
    [{ bgKind: 'image', bgId: 'stock1' }, 'backgrounds/stock1.jpg'],
    [{ bgKind: 'gradient', bgFile: 'a.jpg' }, null],
    [{ bgKind: 'image' }, null],
  ])('%j', (theme, want) => {
    expect(mediaReference(theme)).toBe(want);
  });
});

describe('exporting', () => {
  const lib: SongLibrary = {
    version: 1,
    songs: [song('s1', 'One'), song('s2', 'Two'), song('s3', 'Three')],
    agendas: [],
    currentAgendaId: null,
  };
  const agenda: Agenda = {
    id: 'a',
    name: 'Easter: 9/4 "sunrise"',
    date: '2026-04-05',
    items: [
      makeItem('song', 'i1', 'Three', { songId: 's3' }),
      makeItem('song', 'i2', 'One', { songId: 's1' }),
      makeItem('logo', 'i3'),
    ],
  };
  const theme = { ...defaultLook, bgKind: 'video', video: 'http://127.0.0.1:1/t/backgrounds/m.mp4', bgFile: 'm.mp4' };

  it('a bundle carries the songs in library order and the look’s background by reference', () => {
    const { manifest, media } = buildManifest('bundle', agenda, lib, theme, Date.UTC(2026, 3, 1, 8, 0, 0, 7));
    expect(manifest.exportedAt).toBe('2026-04-01T08:00:00.007Z');
    expect(manifest.songs.map((s) => s.id)).toEqual(['s1', 's3']);
    expect(manifest.theme).toMatchObject({ bgMedia: 'backgrounds/m.mp4', video: '' });
    expect(media).toEqual(['backgrounds/m.mp4']);
    expect(manifest.agenda).toBe(agenda);
  });

  it('a local export has no songs; a look without a file keeps its addresses', () => {
    const { manifest, media } = buildManifest('local', agenda, lib, defaultLook, 0);
    expect([manifest.kind, manifest.songs, media, manifest.theme?.bgMedia]).toEqual(['local', [], [], undefined]);
  });

  it('proposes the name with the characters a file name cannot hold replaced', () => {
    expect(proposedName(agenda.name, 'bundle')).toBe('Easter- 9-4 -sunrise-.orvanebundle');
    expect(proposedName('a\\b|c?*<>', 'local')).toBe('a-b-c----.orvaneservice');
  });

  it.each([
    ['local', 0, false, 'Service saved. It opens on this computer.'],
    ['bundle', 1, true, 'Bundle saved with 1 song and the background.'],
    ['bundle', 2, false, 'Bundle saved with 2 songs.'],
  ] as const)('%s with %i songs, background %s', (kind, n, bg, want) => {
    expect(exportNotice(kind, n, bg)).toBe(want);
  });
});

const file = (over: Record<string, unknown> = {}) =>
  JSON.stringify({
    format: 'orvane-service',
    version: 1,
    kind: 'bundle',
    exportedAt: '2026-01-01T00:00:00.000Z',
    agenda: { id: 'x', name: 'Sunday', date: '2026-01-04', items: [] },
    songs: [],
    theme: null,
    ...over,
  });

describe('reading a service file', () => {
  it.each([
    'not json',
    '[]',
    JSON.stringify({ format: 'other', agenda: { items: [] } }),
    JSON.stringify({ format: 'orvane-service', agenda: { items: {} } }),
    JSON.stringify({ format: 'orvane-service' }),
  ])('refuses %j', (text) => {
    expect(() => readService(text)).toThrow(NOT_A_SERVICE);
  });

  it('counts songs not an array as none', () => {
    expect(readService(file({ songs: 'many' })).songs).toEqual([]);
  });

  it('leaves out songs and items of the wrong types and counts them', () => {
    const r = readService(
      file({
        agenda: {
          name: 'Sunday',
          items: [
            { id: 'i1', kind: 'song', title: 'Ok', songId: 's1' },
            { id: 'i2', kind: 'song', title: 'Bad', songId: 7 },
            { id: 'i3', kind: 'rocket', title: 'Unknown kind' },
            { id: 'i4', kind: 'scripture', title: 'R', reference: 'John 3', perSlide: '9' },
            { id: 'i5', kind: 'text', title: { html: '<b>' } },
            null,
          ],
        },
        songs: [
          song('s1', 'One'),
          { id: 's2', title: 'Two', sections: 'la la' },
          { id: 's3', title: 'T', sections: [{ tag: 1, text: 'x' }] },
        ],
      }),
    );
    expect(r.items.map((i) => i.id)).toEqual(['i1']);
    expect(r.songs.map((s) => s.id)).toEqual(['s1']);
    expect([r.badItems, r.badSongs]).toEqual([5, 2]);
    expect(importNotice(r, []).text).toBe(
      'Imported Sunday (6 items, 3 songs). Left out 5 items and 2 songs that this version cannot read.',
    );
  });
});

describe('a service larger than services are', () => {
  it('cuts titles and bodies, leaves out what is past its bound, and says so', () => {
    const items = [
      { id: 'i1', kind: 'text', title: 'T'.repeat(5_000_000), body: 'b'.repeat(6000) },
      { id: 'i2', kind: 'text', title: `${'a'.repeat(299)}😀 after` },
      { id: 'i3', kind: 'scripture', title: 'R', reference: 'John '.repeat(100) },
      { id: 'i4', kind: 'song', title: 'S', songId: 's'.repeat(301) },
      ...Array.from({ length: 498 }, (_, n) => ({ id: `x${n}`, kind: 'logo', title: 'Logo' })),
      { id: 'past', kind: 'logo', title: 'Logo' },
    ];
    const songs = [
      { ...song('s1', 'One'), title: 'O'.repeat(400) },
      { ...song('s2', 'Huge'), sections: [{ tag: 'V1', text: 'x'.repeat(300 * 1024) }] },
    ];
    const r = readService(file({ agenda: { name: 'Big', items }, songs }));
    expect(r.items.length).toBe(498);
    expect(r.items[0].title).toBe('T'.repeat(300));
    expect(r.items[0].body).toBe('b'.repeat(5000));
    expect(r.items[1].title).toBe('a'.repeat(299));
    expect(r.songs.map((s) => s.title)).toEqual(['O'.repeat(300)]);
    expect(importNotice(r, [])).toEqual({
      level: 'warning',
      text:
        'Imported Big (503 items, 2 songs). Left out 2 items that this version cannot read. Cut 3 titles to 300 ' +
        'characters and 1 text to 5000 characters. Left out the 3 items after the first 500. Left out 1 song larger ' +
        'than 256 KB.',
    });
  });

  it('refuses a text larger than the core passes before parsing it', () => {
    expect(() => readService(' '.repeat(8 * 1024 * 1024 + 1))).toThrow('larger than 8 MiB');
  });
});

describe('a hostile look', () => {
  const big = 'data:image/png;base64,' + 'A'.repeat(50 * 1024 * 1024);
  it.each([
    ['gradient', 'url(https://evil.example/x.png)', defaultLook.gradient],
    ['gradient', 'red; } </style><script>', defaultLook.gradient],
    ['gradient', 'linear-gradient(#000, #111)', 'linear-gradient(#000, #111)'],
    ['gradient', '-webkit-image-set("http://127.0.0.1:9/a.png" 1x)', defaultLook.gradient],
    ['gradient', 'linear-gradient(#000, #111), image-set("https://evil.example/x.png" 1x)', defaultLook.gradient],
    ['gradient', '-webkit-cross-fade(url(a.png), url(b.png), 50%)', defaultLook.gradient],
    ['image', 'https://evil.example/track.png', ''],
    ['image', 'javascript:alert(1)', ''],
    ['video', 'http://127.0.0.1:9/x.mp4', undefined],
    ['videoPoster', 'https://evil.example/p.jpg', undefined],
    ['videoPoster', 'https://images.pexels.com/videos/1/p.jpg?w=1280&h=720', undefined],
    ['textColor', 'red</style>', defaultLook.textColor],
    ['textColor', '#ffcc00', '#ffcc00'],
    ['accent', 'rgb(1, 2, 3)', 'rgb(1, 2, 3)'],
    ['accent', 'url(x)', defaultLook.accent],
    ['overlay', '0.5', defaultLook.overlay],
    ['overlay', 7, defaultLook.overlay],
    ['textScale', 1.5, 1.5],
    ['textScale', 'huge', defaultLook.textScale],
    ['font', 'Comic; }', defaultLook.font],
    ['logoImage', big, undefined],
    ['logoImage', 'data:image/svg+xml;base64,PHN2Zz4=', undefined],
    ['logoImage', 'data:image/png;base64,iVBORw0KGgo=', 'data:image/png;base64,iVBORw0KGgo='],
    ['bgMedia', 'backgrounds/../../etc/passwd', undefined],
    ['bgMedia', 'backgrounds/hill.jpg', 'backgrounds/hill.jpg'],
  ])('%s = %j gives %j', (key, value, want) => {
    expect((safeTheme({ [key]: value }) as Record<string, unknown>)[key]).toEqual(want);
  });

  it('keeps only picture corners that are small PNG data addresses', () => {
    const t = safeTheme({
      corners: {
        tl: { kind: 'image', image: 'https://evil.example/a.png' },
        tr: { kind: 'text', text: 'Welcome', size: 120 },
        bl: { kind: 'image', image: 'data:image/png;base64,iVBORw0KGgo=', size: '9' },
        br: { kind: 'image', image: 'data:image/png;base64,iVBORw0KGgo=' },
      },
    });
    expect(t?.corners).toEqual({
      tr: { kind: 'text', text: 'Welcome', size: 120 },
      br: { kind: 'image', image: 'data:image/png;base64,iVBORw0KGgo=' },
    });
  });

  it('an item background gets the same checks; a field that fails is dropped', () => {
    const r = readService(
      file({
        agenda: {
          name: 'S',
          items: [
            {
              id: 'i',
              kind: 'logo',
              title: 'L',
              bg: {
                bgKind: 'image',
                image: 'https://evil.example/x.jpg',
                bgFile: 'hill.jpg',
                overlay: 'dark',
                title: 'Hill',
              },
            },
            { id: 'j', kind: 'logo', title: 'L', bg: { bgKind: 'image', bgFile: '../../x' } },
            { id: 'k', kind: 'logo', title: 'L', bg: 'url(javascript:alert(1))' },
          ],
        },
      }),
    );
    expect(r.items.map((i) => i.bg)).toEqual([
      { bgKind: 'image', bgFile: 'hill.jpg', title: 'Hill' },
      { bgKind: 'image' },
      undefined,
    ]);
  });
});

describe('merging a service into the library', () => {
  const lib = (): SongLibrary => ({
    version: 1,
    songs: [song('s1', 'Amazing Grace'), song('taken', 'Other')],
    agendas: [
      { id: 'a1', name: 'Sunday', date: '', items: [] },
      { id: 'a2', name: 'Sunday (imported)', date: '', items: [] },
    ],
    currentAgendaId: 'a1',
  });
  let n = 0;
  const id = () => `new${n++}`;

  it('matches trimmed lower-cased titles, renumbers a taken id, notes missing songs', () => {
    n = 0;
    const r = readService(
      file({
        agenda: {
          name: 'Sunday',
          date: '2026-01-04',
          items: [
            { id: 'x1', kind: 'song', title: 'Grace', songId: 'f1' },
            { id: 'x2', kind: 'song', title: 'Be Still', songId: 'taken' },
            { id: 'x3', kind: 'song', title: 'Lost', songId: 'nowhere' },
            { id: 'x4', kind: 'sermon', title: 'Sermon' },
          ],
        },
        songs: [song('f1', '  amazing GRACE '), song('taken', 'Be Still')],
      }),
    );
    const m = mergeService(lib(), r, 0, id);
    expect(m.library.songs.map((s) => [s.id, s.title])).toEqual([
      ['s1', 'Amazing Grace'],
      ['taken', 'Other'],
      ['new0', 'Be Still'],
    ]);
    const agenda = m.library.agendas[0];
    expect(m.library.currentAgendaId).toBe(agenda.id);
    expect(agenda.name).toBe('Sunday (imported)');
    expect(agenda.date).toBe('2026-01-04');
    expect(agenda.items.map((i) => [i.id, i.songId])).toEqual([
      ['new1', 's1'],
      ['new2', 'new0'],
      ['new3', 'nowhere'],
      ['new4', undefined],
    ]);
    expect(m.missing).toEqual(['Lost']);
    expect(importNotice(r, m.missing)).toEqual({
      level: 'warning',
      text: 'Imported Sunday (4 items, 2 songs). Songs not on this computer: Lost. Use a bundle to bring them.',
    });
  });

  it('two songs of the file under one id: both come in, and the items name the first', () => {
    n = 0;
    const r = readService(
      file({
        agenda: { name: 'Evening', items: [{ id: 'x1', kind: 'song', title: 'First', songId: 'f1' }] },
        songs: [song('f1', 'First'), song('f1', 'Second')],
      }),
    );
    const m = mergeService(lib(), r, 0, id);
    expect(m.library.songs.map((s) => [s.id, s.title]).slice(2)).toEqual([
      ['f1', 'First'],
      ['new0', 'Second'],
    ]);
    expect(m.library.agendas[0].items.map((i) => i.songId)).toEqual(['f1']);
  });

  it.each([
    [undefined, 'Imported service'],
    ['', 'Imported service'],
    ['Evening', 'Evening'],
  ])('a file named %j gives %j', (name, want) => {
    const r = readService(file({ agenda: { name, items: [] } }));
    expect(mergeService(lib(), r, 0, id).name).toBe(want);
    expect(importNotice(r, [])).toEqual({ level: 'success', text: `Imported ${want} (0 items).` });
  });
});
