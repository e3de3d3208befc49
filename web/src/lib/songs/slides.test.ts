import { describe, expect, it } from 'vitest';
import { MAX_SLIDES } from './limits';
import { exportText, songSlides, textSlides } from './slides';
import { readCatalog, readPlain } from './text';
import type { Song } from './types';

const song = (sections: [string, string][], order: string[] = [], extra: Partial<Song> = {}): Song => ({
  id: 'x',
  title: 'Song',
  sections: sections.map(([tag, text]) => ({ tag, text })),
  order,
  ...extra,
});
const lines = (n: number) => Array.from({ length: n }, (_, i) => `l${i + 1}`).join('\n');
const sizes = (s: Song, per?: number) => songSlides(s, per).map((x) => x.body.split('\n').length);

describe('song slides', () => {
  it.each([
    [4, [4]],
    [5, [3, 2]],
    [9, [3, 3, 3]],
    [10, [4, 4, 2]],
  ])('%i lines give slides of %j lines', (n, expected) => {
    expect(sizes(song([['V1', lines(n)]]))).toEqual(expected);
  });

  it('labels split slides and names the song below them', () => {
    const slides = songSlides(song([['V1', `${lines(3)}\n\n${lines(2)}`]]));
    expect(slides.map((s) => [s.label, s.body, s.sub, s.kind, s.title])).toEqual([
      ['Verse 1 (1/2)', 'l1\nl2\nl3', 'Song', 'text', ''],
      ['Verse 1 (2/2)', 'l1\nl2', 'Song', 'text', ''],
    ]);
  });

  it('follows the order, and walks sections by position when it is empty', () => {
    const s = song([
      ['C', 'first'],
      ['V1', 'v'],
      ['C', 'second'],
    ]);
    expect(songSlides(s).map((x) => x.body)).toEqual(['first', 'v', 'second']);
    expect(songSlides({ ...s, order: ['V1', 'C', 'C', 'X'] }).map((x) => x.body)).toEqual(['v', 'first', 'second']);
    expect(songSlides({ ...s, order: ['X'] }).map((x) => x.body)).toEqual(['first', 'v', 'second']);
  });

  it('builds no more slides than a song can use, however often its order names a long section', () => {
    const long = song([['V1', 'a\n'.repeat(100_000)]], Array(1000).fill('V1'));
    const slides = songSlides(long);
    expect(slides.length).toBe(MAX_SLIDES);
    expect(slides[0].label).toBe('Verse 1 (1/25000)');
    expect(songSlides(long, 4, 7).length).toBe(7);
  });

  it('keeps a section whole when the song asks for it', () => {
    expect(sizes(song([['V1', lines(9)]], [], { keepSlides: true }))).toEqual([9]);
  });
});

describe('text slides', () => {
  it('gives one slide per paragraph, titled on the first', () => {
    const long = 'x'.repeat(50);
    expect(textSlides({ title: 'News', body: `\r\n one \r\n  \r\n${long}\nmore\n\n\n` })).toEqual([
      { kind: 'text', title: 'News', body: 'one', sub: '', label: '1. one' },
      { kind: 'text', title: '', body: `${long}\nmore`, sub: '', label: `2. ${'x'.repeat(40)}` },
    ]);
  });

  it('gives one slide with the title for an empty body', () => {
    expect(textSlides({ title: 'News', body: '  \n ' })).toEqual([
      { kind: 'text', title: 'News', body: '', sub: '', label: 'News' },
    ]);
  });
});

describe('text export', () => {
  const same = (s: Song) => ({ title: s.title, sections: s.sections, order: s.order });

  it.each<[string, Song]>([
    [
      'labels with words',
      song([
        ['V1', 'amazing\n\ngrace'],
        ['C', 'how sweet'],
        ['P', 'the sound'],
        ['E', 'that saved'],
        ['I', 'a wretch'],
        ['B2', 'like me'],
      ]),
    ],
    [
      'two sections of one tag',
      song([
        ['C', 'one'],
        ['C', 'two'],
      ]),
    ],
    [
      'tags no word reads back to',
      song([
        ['V', 'bare verse'],
        ['V1A', 'from a file'],
        ['C.2', 'variant'],
        ['X', 'other'],
      ]),
    ],
  ])('a song of its own reads back the same: %s', (_, s) => {
    expect(same(readPlain(exportText(s)))).toEqual(same(s));
  });

  it('writes a catalog song in sung order with repeats as bare labels', () => {
    const s = readCatalog('Song\nVerse 1\na\nChorus\nc\nVerse 2\nb\nChorus\nc\nChorus\nd\nBridge\nx');
    const text = exportText({ ...s, source: 'veyra:1' });
    expect(text).toBe(
      'Song\n\n[Verse 1]\na\n\n[Chorus]\nc\n\n[Verse 2]\nb\n\n[Chorus]\n\n[Chorus]\nd\n\n[Bridge]\nx\n',
    );
    expect(same(readCatalog(text))).toEqual(same(s));
  });
});
