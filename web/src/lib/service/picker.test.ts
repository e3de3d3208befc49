import { describe, expect, it } from 'vitest';
import type { BookShape } from '../../bridge';
import { bookAbbreviation, clampPicker, readPicker, verseRange, writePicker } from './picker';
import { importStatus, mergeImported, readingOf } from './songImport';

// Psalms with chapter 23 of 6 verses, John with chapter 3 of 36, and a book without chapters.
const books: BookShape[] = [
  { name: 'Psalms', chapters: [...Array(22).fill(10), 6, ...Array(127).fill(10)] },
  { name: 'John', chapters: [51, 25, 36] },
  { name: '1 John', chapters: [10, 29] },
  { name: 'Empty', chapters: [] },
];

describe('the scripture picker', () => {
  it.each([
    ['PSALM 23:1-3', 'Psalms 23:1-3'],
    ['psalms   23', 'Psalms 23'],
    ['John 3:16 - 18', 'John 3:16-18'],
    ['1 john 2:3', '1 John 2:3'],
    ['John 0', 'John 1'],
    ['John 200', 'John 3'],
    ['John 3:37', 'John 3'],
    ['John 3:16-16', 'John 3:16'],
    ['John 3:16-40', 'John 3:16'],
    ['Empty 4:2', 'Empty 1'],
  ])('%j is written back as %j', (typed, want) => {
    const v = readPicker(typed, books);
    expect(v).not.toBeNull();
    expect(writePicker(v!, books)).toBe(want);
  });

  it.each(['Jn 3:16', 'Ps 23', 'John', 'John three', ''])('selects nothing for %j', (typed) => {
    expect(readPicker(typed, books)).toBeNull();
  });

  it('clamps the verse to the chapter it ends up in', () => {
    expect(clampPicker({ book: 1, chapter: 9, verse: 30, end: 40 }, books)).toEqual({
      book: 1,
      chapter: 3,
      verse: 30,
      end: null,
    });
  });

  it('a drag chooses from the lower verse to the higher', () => {
    expect(verseRange(7, 3)).toEqual({ verse: 3, end: 7 });
    expect(verseRange(4, 4)).toEqual({ verse: 4, end: null });
  });

  it.each([
    ['Psalms', 'Ps'],
    ['1 Thessalonians', '1 Th'],
    ['Song of Solomon', 'Song'],
    ['Tobit', 'Tobi'],
  ])('the button of %s reads %s', (name, abbrev) => {
    expect(bookAbbreviation(name)).toBe(abbrev);
  });
});

describe('importing songs from files', () => {
  it.each([
    ['songs.VPAGD', 'whatever', 'package'],
    ['book.zip', null, 'package'],
    ['book.json', '  {Songs: []}', 'videopsalm'],
    ['quoted.json', '{"Songs": []}', 'song-file'],
    ['book.json', '[{Verses :[]}]', 'videopsalm'],
    ['a.json', '{"title": "x"}', 'song-file'],
    ['a.txt', 'Songs: a list', 'song-file'],
  ] as const)('%s reads as %s', (name, text, want) => {
    expect(readingOf(name, text)).toBe(want);
  });

  const s = (title: string) => ({ id: title, title, sections: [{ tag: 'v1', text: 'x' }], order: [] });

  it('compares lower-cased untrimmed titles with the library as it was before the import', () => {
    const r = mergeImported(
      [s('Amazing Grace')],
      [s('amazing grace'), s('Be Still'), s('BE STILL'), s(' Be Still'), s('101.'), s('101.')],
    );
    // Songs of one title within the import all come in; only the library's own title is skipped.
    expect(r.add.map((x) => x.title)).toEqual(['Be Still', 'BE STILL', ' Be Still', '101.', '101.']);
    expect(r.skipped).toBe(1);
  });

  it.each([
    [1, 0, 'Imported 1 song.'],
    [3, 0, 'Imported 3 songs.'],
    [0, 2, 'Imported 0 songs (2 already in the library).'],
    [2, 1, 'Imported 2 songs (1 already in the library).'],
  ])('%i added, %i skipped: %j', (added, skipped, want) => {
    expect(importStatus(added, skipped)).toBe(want);
  });
});
