import { describe, expect, it } from 'vitest';
import { cutTrailingNumbers, firstWords, isJunk, stripAnnotations } from './text';

describe('isJunk', () => {
  it.each([
    ['Thank you.', true],
    ['you', true],
    ['OK', true],
    ['Yes', true],
    ['12:30', true],
    ['  ', true],
    ['- . , ;', true],
    ['Amen', false],
    ['Yes.', false],
    ['turn to john', false],
  ])('%j → %s', (text, junk) => expect(isJunk(text)).toBe(junk));
});

describe('cutTrailingNumbers', () => {
  it.each([
    ['john 3 16', 'john 3'],
    ['john 3 16 and', 'john 3'],
    ['john 3 16 to', 'john 3'],
    ['psalm twenty three', 'psalm'],
    ['psalm twenty', 'psalm'],
    ['romans 8:28.', 'romans'],
    ['john 3 16 says', 'john 3 16 says'],
    ['and', 'and'],
    ['', ''],
    ['twenty three', ''],
    ['verse one hundred', 'verse one'],
  ])('%j → %j', (text, cut) => expect(cutTrailingNumbers(text)).toBe(cut));
});

describe('annotations and words', () => {
  it('drops what the engine says about the sound and counts words', () => {
    expect(stripAnnotations('[Music]  turn (coughs) to  john ')).toBe('turn to john');
    expect(firstWords(' a b  c d ', 3)).toBe('a b c…');
    expect(firstWords('a b', 3)).toBe('a b');
  });
});
