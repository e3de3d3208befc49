// @vitest-environment jsdom
import { describe, expect, it } from 'vitest';
import { declaresEntities, readOpenLyrics, readOpenSong, readSongFile, startTagCounts } from './xml';
import { readVideoPsalm, strictJson } from './videopsalm';

const shape = (song: {
  title: string;
  author?: string;
  sections: { tag: string; text: string }[];
  order: string[];
}) => ({
  title: song.title,
  author: song.author,
  sections: song.sections.map((s) => [s.tag, s.text]),
  order: song.order,
});

const OPENLYRICS = `<?xml version="1.0" encoding="UTF-8"?>
<song xmlns="http://openlyrics.info/namespace/2009/song" version="0.8">
  <properties>
    <titles><title> Rock &amp; Roll &amp;lt;Hymn&amp;gt; </title></titles>
    <authors><author>Smith &amp; Sons</author></authors>
    <verseOrder>v1 c v1a</verseOrder>
  </properties>
  <lyrics>
    <verse name="v1"><lines>Fish &amp; bread<br/>
      say &lt;b&gt; &quot;hi&quot; &apos;there&apos;<br/><chord name="C"/>third <comment>c</comment>line</lines></verse>
    <verse name="c"><lines>one</lines><lines>two</lines></verse>
    <verse name="v1a"><lines><![CDATA[a < b]]></lines></verse>
    <verse><lines>unnamed</lines></verse>
  </lyrics>
</song>`;

describe('OpenLyrics and OpenSong', () => {
  it('takes every text from the parser, decoding each entity once', () => {
    expect(shape(readOpenLyrics(OPENLYRICS)!)).toEqual({
      title: 'Rock & Roll &lt;Hymn&gt;',
      author: 'Smith & Sons',
      sections: [
        ['V1', 'Fish & bread\nsay <b> "hi" \'there\'\nthird cline'],
        ['C', 'one\ntwo'],
        ['V1A', 'a < b'],
        ['V4', 'unnamed'],
      ],
      order: ['V1', 'C', 'V1A'],
    });
  });

  it('reads an OpenSong file with entities, chords, comments and bars', () => {
    const xml = `<song><title>Grace &amp;amp; Peace</title><author>A</author>
<presentation>V1 C v1</presentation>
<lyrics>lead &lt;in&gt;
[V1] rest ignored
.C     G
 Amazing | grace
;comment

[c]
 how &amp; sweet
[B]
</lyrics></song>`;
    expect(shape(readOpenSong(xml)!)).toEqual({
      title: 'Grace &amp; Peace',
      author: 'A',
      sections: [
        ['V1', 'lead <in>'],
        ['V1', 'Amazing  grace'],
        ['C', 'how & sweet'],
      ],
      order: ['V1', 'C', 'V1'],
    });
  });

  it.each([
    ['not XML', '<song><title>x</song>', 'not well-formed XML'],
    ['OpenSong without lyrics', '<song><title>x</title><lyrics> </lyrics></song>', 'no verses'],
    [
      'OpenLyrics without verses',
      '<song xmlns="http://openlyrics.info/namespace/2009/song"><lyrics/></song>',
      'no verses',
    ],
    ['a plain file without lyrics', '\n \n', 'no verses'],
  ])('%s gives no song, with the reason', (_, xml, reason) => {
    expect(() => readSongFile('x.xml', xml)).toThrow(reason);
  });

  it('sends an OpenLyrics file to its reader and other XML to OpenSong first', () => {
    expect(readSongFile('a.xml', OPENLYRICS)[0].title).toBe('Rock & Roll &lt;Hymn&gt;');
    const lyricsOnly = '<song><lyrics>[V1]\nhello</lyrics></song>';
    expect(readSongFile('a.xml', lyricsOnly).map(shape)[0].sections).toEqual([['V1', 'hello']]);
  });

  const v08 =
    '<properties><titles><title>T</title></titles><verseOrder>v1 c v1</verseOrder></properties>' +
    '<lyrics><verse name="v1"><lines>one<br/>two</lines></verse><verse name="c"><lines>chorus</lines></verse></lyrics>';
  const verses = {
    title: 'T',
    author: undefined,
    sections: [
      ['V1', 'one\ntwo'],
      ['C', 'chorus'],
    ],
    order: ['V1', 'C', 'V1'],
  };
  it.each([
    [
      'the format’s early namespace',
      `<song xmlns="http://openlines.info/namespace/2009/song" version="0.8">${v08}</song>`,
      verses,
    ],
    [
      'its own namespace',
      `<song xmlns="http://openlyrics.info/namespace/2009/song" version="0.9">${v08}</song>`,
      verses,
    ],
    ['no namespace at all', `<?xml version="1.0"?>\n<song>${v08}</song>`, verses],
    [
      'an OpenSong file, whose lyrics are text',
      '<song><title>S</title><presentation>V1</presentation><lyrics>[V1]\n one\n two</lyrics></song>',
      { title: 'S', author: undefined, sections: [['V1', 'one\ntwo']], order: ['V1'] },
    ],
    [
      'verses inside verses and lines inside lines, each read once as its own',
      '<song><properties><titles><title>T</title></titles></properties><lyrics>' +
        '<verse name="v1"><lines>one</lines><verse name="v2"><lines>two<lines>three</lines></lines></verse></verse>' +
        '</lyrics></song>',
      {
        title: 'T',
        author: undefined,
        sections: [
          ['V1', 'one'],
          ['V2', 'twothree'],
        ],
        order: [],
      },
    ],
  ])('reads a song by its structure: %s', (_, xml, song) => {
    expect(readSongFile('a.xml', xml).map(shape)).toEqual([song]);
  });

  // Collections of psalms and hymns written by other programs open with a blank line, or a
  // byte-order mark and blank lines in either line end, before the declaration.
  const PSALM = `<?xml version="1.0" encoding="UTF-8"?>
<song><title>Psalm 23</title><presentation>V1</presentation><lyrics>[V1]
 The Lord is my shepherd</lyrics></song>`;
  const HYMN = `<?xml version="1.0" encoding="UTF-8"?>
<song xmlns="http://openlyrics.info/namespace/2009/song" version="0.8"><properties><titles><title>Hymn</title></titles></properties>
<lyrics><verse name="v1"><lines>Praise to the Lord</lines></verse></lyrics></song>`;
  it.each([
    ['a blank line', '\n'],
    ['blank lines in Windows line ends', '\r\n\r\n'],
    ['a byte-order mark and a blank line', '\uFEFF\n'],
    ['blanks and tabs', ' \t \n\t'],
    ['a blank line and a byte-order mark', '\n\uFEFF'],
  ])('reads an OpenSong and an OpenLyrics file after %s', (_, before) => {
    const readers = [(t: string) => readSongFile('psalm-23.xml', t)[0], readOpenSong, readOpenLyrics];
    for (const read of readers) {
      const shaped = (t: string) => {
        const song = read(t);
        return song && shape(song);
      };
      expect(shaped(before + PSALM)).toEqual(shaped(PSALM));
      expect(shaped(before + HYMN)).toEqual(shaped(HYMN));
    }
    expect(shape(readSongFile('psalm-23.xml', before + PSALM)[0])).toMatchObject({
      title: 'Psalm 23',
      sections: [['V1', 'The Lord is my shepherd']],
    });
    expect(shape(readSongFile('hymn.xml', before + HYMN)[0])).toMatchObject({
      title: 'Hymn',
      sections: [['V1', 'Praise to the Lord']],
    });
  });

  it('refuses entities declared after leading blanks of any kind', () => {
    const laughs = '<!DOCTYPE song [<!ENTITY a "ha">]><song><lyrics>[V1]\n&a;</lyrics></song>';
    for (const before of ['\n', '\u00a0', '\u2028\uFEFF ']) {
      expect(() => readSongFile('laughs.xml', before + laughs)).toThrow('declares entities of its own');
      expect(readOpenSong(before + laughs)).toBeNull();
    }
  });

  it('gives no song for a song root that holds neither verses nor lyrics text', () => {
    const xml =
      '<song xmlns="http://openlines.info/namespace/2009/song"><properties><titles><title>T</title></titles></properties></song>';
    expect(() => readSongFile('a.xml', xml)).toThrow('no verses');
  });

  // Ten of the one before, three deep here; nine deep is gigabytes once the parser expands it.
  const LAUGHS =
    '<?xml version="1.0"?>\n<!-- a song -->\n<!DOCTYPE song [\n <!ENTITY a "ha">\n <!ENTITY b "&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;">' +
    '\n <!ENTITY c "&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;">\n]>\n' +
    '<song><properties><titles><title>&c;</title></titles></properties><lyrics><verse name="v1"><lines>&c;</lines></verse></lyrics></song>';
  it('refuses a file that declares its own entities before the parser sees it', () => {
    expect(() => readSongFile('laughs.xml', LAUGHS)).toThrow('declares entities of its own');
    expect(readOpenLyrics(LAUGHS)).toBeNull();
    expect(readOpenSong(LAUGHS)).toBeNull();
  });

  it.each([
    [LAUGHS, true],
    ['<!DOCTYPE song SYSTEM "a[b].dtd" [<!ENTITY x "y">]><song/>', true],
    ["<?xml version='1.0'?><!doctype song PUBLIC '-//x//EN' 'x.dtd'\n[ ]><song/>", true],
    ['\uFEFF  <!DOCTYPE song><song/>', false],
    ['<!DOCTYPE song SYSTEM "[not a subset]"><song/>', false],
    ['<!-- <!DOCTYPE song [ --><song/>', false],
    ['<song><lyrics><![CDATA[<!DOCTYPE x [ ]>]]></lyrics></song>', false],
  ])('finds an internal subset in the prolog only: %#', (xml, found) => {
    expect(declaresEntities(xml)).toBe(found);
  });
});

describe('plain song files', () => {
  it('cuts at separator lines and names the pieces after the file', () => {
    const text = '[Verse 1]\nfirst\n---\n[Chorus]\nsecond\n  ===== \nOwn title\nthird\n';
    expect(readSongFile('hymns.txt', text).map((s) => s.title)).toEqual(['hymns 1', 'hymns 2', 'Own title']);
  });

  it('does not cut at a separator on the first or last line', () => {
    const songs = readSongFile('one.song.txt', '---\n[Verse 1]\nx\n---');
    expect(songs.map((s) => [s.title, s.sections.map((x) => x.text)])).toEqual([['---', ['x\n---']]]);
  });
});

describe('VideoPsalm text', () => {
  it('reads unquoted keys, raw line breaks and tabs in strings after a byte-order mark', async () => {
    const text =
      '\uFEFF{Songs:[{Text:"<b>My</b> Song\r\nsecond",Author:7,Verses:[{Text:"a\r\n\tline\n\n\n\nb"},{Text:" <i></i> "},{Text:"c, \\"q\\" true"}]},' +
      '{Text:"skip",Verses:[{Text:""}]},{Text:"no verses"}], other: [true, null, 1e3]}';
    const songs = await readVideoPsalm(text);
    expect(songs.map(shape)).toEqual([
      {
        title: 'My Song',
        author: '7',
        sections: [
          ['V1', 'a\nline\n\nb'],
          ['V2', 'c, "q" true'],
        ],
        order: [],
      },
    ]);
    expect(songs[0].keepSlides).toBe(true);
  });

  it.each([
    ['an array of songs', '[{Verses:[{Text:"only"}]}]', ['only']],
    ['one song alone', '{Verses:[{Text:"one"}]}', ['one']],
    ['single-quoted strings', "{Verses:[{Text:'x'}]}", []],
    ['broken JSON', '{Verses:[', []],
    ['a "<" that opens no tag, kept as text', '{Verses:[{Text:"1 < 2 <b>bold</b> <<i>x"}]}', ['1 < 2 bold <x']],
  ])('%s', async (_, text, titles) => {
    expect((await readVideoPsalm(text)).map((s) => s.title)).toEqual(titles);
  });

  it('quotes only names followed by a colon', () => {
    expect(strictJson('{a : true, "b:c": null, $x_1:[false]}')).toBe('{"a" : true, "b:c": null, "$x_1":[false]}');
  });
});

describe('the start tags counted before a song file is parsed', () => {
  it.each([
    ['<song><lyrics><verse name="v1"/><verse name="v2" lang="en"></verse></lyrics></song>', 4, 2, 2],
    // Quoted values may hold "=" and ">"; either quote.
    [`<verse name="a=b>c" lang='x="y"'><lines>a = b</lines></verse>`, 2, 2, 1],
    // Prefixed names are verses; other names that hold the word are not.
    ['<ol:verse/><verses a="1"/><verseOrder>v1</verseOrder>', 3, 1, 1],
    // Comments, character data, instructions and declarations are not start tags.
    [
      '<?xml version="1.0" encoding="UTF-8"?><!-- <verse a="1" b="2" c="3"> --><a><![CDATA[<verse x="1">]]></a>',
      1,
      0,
      0,
    ],
    ['<!DOCTYPE song SYSTEM "s.dtd"><song/>', 1, 0, 0],
    // A text cut short ends the walk.
    ['<song a="1" b="2', 1, 2, 0],
    ['<!-- never closed <verse a="1">', 0, 0, 0],
  ])('%s', (text, elements, attributes, verses) => {
    expect(startTagCounts(text)).toEqual({ elements, attributes, verses });
  });
});
