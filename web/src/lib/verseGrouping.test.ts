import { describe, expect, it } from 'vitest';
import type { VerseHit } from '../bridge';
import { groupHits, hitCoversVerse, mergeHits, superscript, versesPerSlideMode } from './verseGrouping';

function hit(verse: number, length = 20, chapter = 3): VerseHit {
  return {
    label: `John ${chapter}:${verse}`,
    text: 'w'.repeat(length),
    reference: { book: 42, chapter, verse, end_verse: null },
    translation: 'KJV',
  };
}
const range = (from: number, n: number, length = 20) => Array.from({ length: n }, (_, i) => hit(from + i, length));
const sizes = (slides: VerseHit[]) =>
  slides.map((s) => (s.reference?.end_verse ?? s.reference?.verse ?? 0) - (s.reference?.verse ?? 0) + 1);

describe('groupHits', () => {
  it.each([
    ['five short verses, fit', range(1, 5), 'fit', [4, 1]],
    ['200 and 150 characters, fit (204 + 154 > 350)', [hit(1, 200), hit(2, 150)], 'fit', [1, 1]],
    ['173 and 169 characters fit together (177 + 173 = 350)', [hit(1, 173), hit(2, 169)], 'fit', [2]],
    ['one 400-character verse', [hit(1, 400)], 'fit', [1]],
    ['a long verse between short ones stands alone', [hit(1, 30), hit(2, 400), hit(3, 30)], 'fit', [1, 1, 1]],
    ['mode 2, odd count', range(1, 5), 2, [2, 2, 1]],
    ['mode 1', range(1, 3), 1, [1, 1, 1]],
    ['mode 4 ignores length', range(1, 4, 300), 4, [4]],
    ['nothing', [], 'fit', []],
  ] as const)('%s', (_, hits, mode, want) => {
    expect(sizes(groupHits(hits as VerseHit[], mode as 'fit'))).toEqual(want);
  });

  it('keeps a group of one as it was, without a verse number', () => {
    const only = hit(16, 400);
    expect(groupHits([only], 'fit')[0]).toBe(only);
  });
});

describe('mergeHits', () => {
  it('labels the range, numbers each verse in superscript, keeps the first translation', () => {
    const merged = mergeHits([
      { ...hit(9), text: 'Nine.' },
      { ...hit(10), text: 'Ten.', translation: 'WEB' },
      { ...hit(11), text: 'Eleven.' },
    ]);
    expect(merged).toEqual({
      label: 'John 3:9-11',
      text: '⁹ Nine. ¹⁰ Ten. ¹¹ Eleven.',
      translation: 'KJV',
      reference: { book: 42, chapter: 3, verse: 9, end_verse: 11 },
    });
  });

  it('replaces a range in the first label, and counts missing verse numbers as 0', () => {
    const a: VerseHit = { label: 'Psalm 119:105-106', text: 'a', reference: null, translation: 'KJV' };
    const b: VerseHit = { label: 'Psalm 119:107', text: 'b', reference: null, translation: 'KJV' };
    expect(mergeHits([a, b])).toEqual({ label: 'Psalm 119:0-0', text: '⁰ a ⁰ b', translation: 'KJV', reference: null });
  });

  it('writes every digit in superscript', () => {
    expect(superscript(1234567890)).toBe('¹²³⁴⁵⁶⁷⁸⁹⁰');
  });
});

describe('versesPerSlideMode and hitCoversVerse', () => {
  it.each([
    ['1', 1],
    ['4', 4],
    ['5', 'fit'],
    [' 2', 'fit'],
    ['fit', 'fit'],
    [null, 'fit'],
  ])('%s reads as %s', (stored, want) => expect(versesPerSlideMode(stored)).toBe(want));

  it('covers the verses of its range only', () => {
    const ranged: VerseHit = { ...hit(16), reference: { book: 42, chapter: 3, verse: 16, end_verse: 18 } };
    expect([15, 16, 18, 19].map((v) => hitCoversVerse(ranged, 42, 3, v))).toEqual([false, true, true, false]);
    expect(hitCoversVerse(hit(16), 42, 3, 16)).toBe(true);
    expect(hitCoversVerse(hit(16), 42, 3, 17)).toBe(false);
    expect(hitCoversVerse(hit(16), 42, 4, 16)).toBe(false);
    expect(
      hitCoversVerse({ ...hit(1), reference: { book: 42, chapter: 3, verse: null, end_verse: null } }, 42, 3, 1),
    ).toBe(false);
  });
});
