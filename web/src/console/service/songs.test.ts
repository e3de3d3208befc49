// @vitest-environment jsdom
import { describe, expect, it } from 'vitest';
import { notReadNotice } from '../../lib/service/songImport';
import { noPause } from '../../lib/pace';
import { MAX_SONG } from '../../lib/songs';
import { buildZip, utf8 } from '../../lib/songs/zipFixture';
import { songsFromFiles, type PickedFile } from './songs';

const file = (name: string, bytes: Uint8Array | string, size?: number): PickedFile => {
  const b = typeof bytes === 'string' ? utf8(bytes) : bytes;
  return { name, size: size ?? b.length, bytes: async () => b };
};
const read = (files: PickedFile[]) => songsFromFiles(files, noPause);

const openLyrics = (title: string) =>
  `<song xmlns="http://openlines.info/namespace/2009/song"><properties><titles><title>${title}</title></titles></properties>` +
  '<lyrics><verse name="v1"><lines>a</lines></verse></lyrics></song>';

const attrs = (n: number) => Array.from({ length: n }, (_, i) => ` a${i}="="`).join('');
const withVerses = (n: number, extra = '') =>
  '<song xmlns="http://openlyrics.info/namespace/2009/song"><properties><titles><title>T</title></titles></properties><lyrics>' +
  Array.from({ length: n }, (_, i) => `<verse name="v${i + 1}"${extra}><lines>la</lines></verse>`).join('') +
  '</lyrics></song>';

// A plain song of one labelled section whose title, tag and text are `size` characters together,
// in 18,001 lines (4,501 slides, under the most a song may give).
function plainOfSize(size: number): string {
  const lines = Array<string>(18_000).fill('Amazing grace');
  const rest = size - 'T'.length - 'V1'.length - lines.join('\n').length - 1;
  return `T\n[Verse 1]\n${lines.join('\n')}\n${'a'.repeat(rest)}\n`;
}

// An OpenLyrics song of one verse and one line whose lines break `n` times: 7 + n elements.
const lineBreaks = (n: number) =>
  '<song xmlns="http://openlyrics.info/namespace/2009/song"><properties><titles><title>T</title></titles></properties>' +
  `<lyrics><verse name="v1"><lines>a${'<br/>'.repeat(n)}</lines></verse></lyrics></song>`;

describe('songs from picked files', () => {
  it('reads each file and names every file that gave no song with the reason', async () => {
    const latin2 = new Uint8Array([
      ...utf8("<?xml version='1.0' encoding='ISO-8859-2'?><song><title>P"),
      0xf8, // ř
      ...utf8('</title><lyrics>[V1]\nx</lyrics></song>'),
    ]);
    const package1 = await buildZip([
      { name: 'Song_1.json', data: utf8('{Text:"Packed",Verses:[{Text:"p"}]}'), deflate: true },
    ]);
    const r = await read([
      file('one.xml', openLyrics('One')),
      file('broken.xml', '<song><title>x</song>'),
      file('latin2.xml', latin2),
      file('odd.xml', "<?xml version='1.0' encoding='X-ODD'?><song/>"),
      file('empty.txt', '\n\n'),
      file('book.json', '{Songs:[{Verses:[{Text:"Book song"}]}]}'),
      file('nothing.json', '[{Verses:[]}]'),
      file('set.vpagd', package1.bytes),
      file('fake.zip', 'PK but no zip'),
      file(
        'laughs.xml',
        '<!DOCTYPE s [<!ENTITY a "a">]><song><lyrics><verse><lines>&a;</lines></verse></lyrics></song>',
      ),
    ]);
    expect(r.songs.map((s) => s.title)).toEqual(['One', 'Př', 'Book song', 'Packed']);
    expect(r.notRead).toEqual([
      { name: 'broken.xml', reason: 'not well-formed XML' },
      { name: 'odd.xml', reason: 'unknown encoding “X-ODD”' },
      { name: 'empty.txt', reason: 'no verses' },
      { name: 'nothing.json', reason: 'no VideoPsalm songs' },
      { name: 'fake.zip', reason: 'not a zip file' },
      { name: 'laughs.xml', reason: 'declares entities of its own, refused for safety' },
    ]);
  });

  it('refuses what is larger than songs are, reading no oversized file at all', async () => {
    const huge = (name: string, size: number): PickedFile => ({
      name,
      size,
      bytes: () => Promise.reject(new Error(`${name} was read`)),
    });
    const bomb = await buildZip([
      { name: 'Song_1.json', data: utf8(`{Text:"T",Verses:[{Text:"${'a'.repeat(300 * 1024)}"}]}`), deflate: true },
    ]);
    const many = await buildZip(
      Array.from({ length: 20 }, (_, i) => ({
        name: `Song_${i}.json`,
        data: utf8(`{Verses:[{Text:"${String(i).repeat((250 * 1024) / String(i).length)}"}]}`),
        deflate: true,
      })),
    );
    const r = await read([
      huge('film.zip', 700 * 1024 * 1024),
      huge('book.json', 5 * 1024 * 1024),
      file('long.txt', `Title\n\n${'line\n'.repeat(220 * 1024)}`),
      file('larger.txt', plainOfSize(MAX_SONG + 1)),
      file('lines.txt', `Psalm\n${'a\n'.repeat(450_000)}`),
      file('bomb.vpagd', bomb.bytes),
      file('many.zip', many.bytes),
      file('giant.json', `[{Verses:[{Text:"${'g'.repeat(300 * 1024)}"}]}]`),
      file('attributes.xml', withVerses(1, attrs(100))), // and its name
      file('elements.xml', lineBreaks(20_000 - 7 + 1)),
      file('verses.xml', withVerses(1001)),
      file('stanzas.txt', `Title\n\n${'la\n\n'.repeat(1001)}`),
      file(
        'sung.xml',
        `<song><title>T</title><presentation>${'V1 '.repeat(1001)}</presentation><lyrics>[V1]\nla</lyrics></song>`,
      ),
      file('opensong.xml', `<song><title>T</title><lyrics>${'[V]\nla\n'.repeat(1001)}</lyrics></song>`),
      file('book.txt', Array.from({ length: 1001 }, (_, i) => `Song ${i}\n\nla`).join('\n---\n')),
      file('psalms.json', `[{Verses:[${Array(1001).fill('{Text:"v"}').join(',')}]}]`),
      file(
        'repeats.xml',
        `<song><title>T</title><presentation>${'V1 '.repeat(1000)}</presentation><lyrics>[V1]\n${'a\n'.repeat(400)}</lyrics></song>`,
      ),
    ]);
    expect(r.songs).toEqual([]);
    expect(r.notRead).toEqual([
      { name: 'film.zip', reason: 'larger than 4 MB' },
      { name: 'book.json', reason: 'larger than 4 MB' },
      { name: 'long.txt', reason: 'larger than 1 MB' },
      { name: 'larger.txt', reason: 'holds a song larger than 256 KB' },
      { name: 'lines.txt', reason: 'holds a song larger than 256 KB' },
      { name: 'bomb.vpagd', reason: 'a song in it unpacks to more than 256 KB' },
      { name: 'many.zip', reason: 'unpacks to more than 4 MB' },
      { name: 'giant.json', reason: 'holds a song larger than 256 KB' },
      { name: 'attributes.xml', reason: 'holds an element with more than 100 attributes' },
      { name: 'elements.xml', reason: 'holds more than 20000 elements' },
      { name: 'verses.xml', reason: 'holds a song of more than 1000 sections' },
      { name: 'stanzas.txt', reason: 'holds a song of more than 1000 sections' },
      { name: 'sung.xml', reason: 'holds a song of more than 1000 sections' },
      { name: 'opensong.xml', reason: 'holds a song of more than 1000 sections' },
      { name: 'book.txt', reason: 'holds more than 1000 songs' },
      { name: 'psalms.json', reason: 'holds a song of more than 1000 sections' },
      { name: 'repeats.xml', reason: 'holds a song of more than 5000 slides' },
    ]);
  });

  it('reads a song at every bound', async () => {
    const r = await read([
      file('attributes.xml', withVerses(1, attrs(99))),
      file('verses.xml', withVerses(1000)),
      file('stanzas.txt', `Title\n\n${'la\n\n'.repeat(1000)}`),
      file('largest.txt', plainOfSize(MAX_SONG)),
      file('elements.xml', lineBreaks(20_000 - 7)),
      file('book.txt', Array.from({ length: 1000 }, (_, i) => `Song ${i}\n\nla`).join('\n---\n')),
    ]);
    expect(r.notRead).toEqual([]);
    expect(r.songs.slice(0, 5).map((s) => s.sections.length)).toEqual([1, 1000, 1000, 1, 1]);
    expect(r.songs.length).toBe(5 + 1000);
  });
});

describe('song files as churches have them', () => {
  const bytes = (...parts: (string | number[])[]) =>
    new Uint8Array(parts.flatMap((p) => (typeof p === 'string' ? Array.from(utf8(p)) : p)));
  const utf16le = (s: string) => Array.from(s).flatMap((c) => [c.charCodeAt(0) & 0xff, c.charCodeAt(0) >> 8]);
  const PSALM =
    '<?xml version="1.0" encoding="UTF-8"?>\r\n<song><title>Psalm 1</title><lyrics>[V1]\r\n Blessed is the man</lyrics></song>';

  it('reads psalms and hymns after a blank line, and legacy text in the encoding it was written in', async () => {
    const package1 = await buildZip([{ name: 'Song_1.json', data: utf8('{Text:"Packed",Verses:[{Text:"p"}]}') }]);
    const r = await read([
      file('psalm-1.xml', bytes('\n', PSALM)),
      file('psalm-2.xml', bytes([0xef, 0xbb, 0xbf], '\r\n\r\n', PSALM.replace('Psalm 1', 'Psalm 2'))),
      file('psalm-3.xml', bytes([0xff, 0xfe], utf16le(`\r\n${PSALM.replace('Psalm 1', 'Psalm 3')}`))),
      file('hymn.xml', bytes('\n', openLyrics('Hymn'))),
      file('cafe.txt', bytes('Caf', [0xe9], '\r\n\r\nSe', [0xf1], 'or, ten piedad\r\n')),
      file('grace.txt', bytes([0xff, 0xfe], utf16le('Grace\r\n\r\nAmazing grace\r\n'))),
      file('set.zip', package1.bytes),
    ]);
    expect(r.notRead).toEqual([]);
    expect(r.songs.map((s) => [s.title, s.sections.map((x) => x.text)])).toEqual([
      ['Psalm 1', ['Blessed is the man']],
      ['Psalm 2', ['Blessed is the man']],
      ['Psalm 3', ['Blessed is the man']],
      ['Hymn', ['a']],
      ['Café', ['Señor, ten piedad']],
      ['Grace', ['Amazing grace']],
      ['Packed', ['p']],
    ]);
  });

  it('refuses a file that is not text by its name, saying what it is', async () => {
    const docx = await buildZip([
      { name: '[Content_Types].xml', data: utf8('<Types/>'), deflate: true },
      { name: 'word/document.xml', data: utf8('<w:document/>'), deflate: true },
    ]);
    const png = [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0, 0, 0, 0x0d, 0x49, 0x48, 0x44, 0x52, 0, 0, 0, 1];
    const r = await read([
      file('letter.docx', docx.bytes),
      file('photo.png', bytes(png)),
      file('photo.jpg', bytes([0xff, 0xd8, 0xff, 0xe1], 'Exif')),
      file('bulletin.pdf', bytes('%PDF-1.4\n%', [0xe2, 0xe3, 0xcf, 0xd3])),
      file('old.doc', bytes([0xd0, 0xcf, 0x11, 0xe0, 0xa1, 0xb1, 0x1a, 0xe1, 0, 0])),
      file('songs.json', (await buildZip([{ name: 'a.txt', data: utf8('a') }])).bytes),
      file('data.txt', bytes('Title\n\n', [0, 1, 2, 3], 'lyrics')),
    ]);
    expect(r.songs).toEqual([]);
    expect(r.notRead).toEqual([
      { name: 'letter.docx', reason: 'an office document, not a text file' },
      { name: 'photo.png', reason: 'a PNG picture, not a text file' },
      { name: 'photo.jpg', reason: 'a JPEG picture, not a text file' },
      { name: 'bulletin.pdf', reason: 'a PDF document, not a text file' },
      { name: 'old.doc', reason: 'an office document, not a text file' },
      { name: 'songs.json', reason: 'a zip archive, not a text file' },
      { name: 'data.txt', reason: 'not a text file' },
    ]);
  });

  // Whatever a file the readers take holds, no step of its reading is long: a few thousand lines
  // or nodes each.
  it.each([
    [
      'a plain file of 1,000 songs of 450 lines',
      Array.from({ length: 1000 }, (_, i) => `Song ${i}\n${'a\n'.repeat(448)}`).join('---\n'),
      1000,
    ],
    // Given up a little past 256 KB, some 66 steps in.
    ['a plain song of 450,000 lines', `Psalm\n${'a\n'.repeat(450_000)}`, 50],
    [
      'an OpenSong song of 450,000 blank lines',
      `<song><title>T</title><lyrics>[V1]\n a\n${'\n'.repeat(450_000)}</lyrics></song>`,
      100,
    ],
    ['an OpenLyrics verse of 19,993 line breaks', lineBreaks(19_993), 5],
  ])('hands the page back while it reads %s', async (_, text, least) => {
    let turns = 0;
    await songsFromFiles([file('lines.txt', text)], async () => {
      turns++;
    });
    expect(turns).toBeGreaterThanOrEqual(least);
  });
});

describe('the notice of files not read', () => {
  const f = (name: string, reason = 'not well-formed XML') => ({ name, reason });
  it.each([
    [[], null],
    [[f('a.xml')], '1 file not read: a.xml (not well-formed XML).'],
    [
      [f('a.xml'), f('b.txt', 'no verses'), f('c.xml', 'unknown encoding “X”')],
      '3 files not read: a.xml (not well-formed XML), b.txt (no verses), c.xml (unknown encoding “X”).',
    ],
    [
      [f('a.xml'), f('b.xml'), f('c.xml'), f('d.xml'), f('e.xml')],
      '5 files not read: a.xml (not well-formed XML), b.xml (not well-formed XML), c.xml (not well-formed XML) and 2 more.',
    ],
  ])('%j', (files, text) => {
    expect(notReadNotice(files)).toBe(text);
  });
});
