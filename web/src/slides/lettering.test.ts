import { describe, expect, it } from 'vitest';
import { letterRuns, paragraphDirection, paragraphs } from './lettering';

const spaced = (text: string) => ({ text, joined: false });
const joined = (text: string) => ({ text, joined: true });

describe('letterRuns', () => {
  it.each([
    ['a Latin title', 'Amazing Grace', [spaced('Amazing Grace')]],
    ['a Hebrew title, whose letters stand apart', 'שיר השירים', [spaced('שיר השירים')]],
    ['an Arabic title', 'ترنيمة', [joined('ترنيمة')]],
    ['Arabic words with their blank, comma and marks', 'الرب راعيّ، فلا', [joined('الرب راعيّ، فلا')]],
    ['Persian', 'سرود پرستش', [joined('سرود پرستش')]],
    ['Syriac', 'ܬܫܒܘܚܬܐ', [joined('ܬܫܒܘܚܬܐ')]],
    ["N'Ko", 'ߞߊ߲ߓߍ', [joined('ߞߊ߲ߓߍ')]],
    ['Mongolian', 'ᠮᠣᠩᠭᠣᠯ', [joined('ᠮᠣᠩᠭᠣᠯ')]],
    ['Devanagari with its conjuncts', 'स्तुति गीत', [joined('स्तुति गीत')]],
    ['Bengali', 'প্রার্থনা', [joined('প্রার্থনা')]],
    ['Thai with its vowels below and above', 'สดุดี 23', [joined('สดุดี 23')]],
    ['Myanmar', 'ဆာလံ', [joined('ဆာလံ')]],
    ['Khmer', 'ទំនុកតម្កើង', [joined('ទំនុកតម្កើង')]],
    ['Ethiopic, whose syllables stand apart', 'መዝሙር', [spaced('መዝሙር')]],
    ['Chinese, spaced as its titles are', '诗篇', [spaced('诗篇')]],
    ['Arabic presentation forms', 'ﷲ', [joined('ﷲ')]],
    ['a Latin title then an Arabic one', 'Hymn · ترنيمة', [spaced('Hymn · '), joined('ترنيمة')]],
    ['an Arabic reference then a Latin abbreviation', 'يوحنا 3:16 · SVD', [joined('يوحنا 3:16 · '), spaced('SVD')]],
    ['digits and stops before the first letter go with it', '1. ترنيمة', [joined('1. ترنيمة')]],
    ['a combining accent stays on its Latin letter', 'Cafe\u0301 ترنيمة', [spaced('Cafe\u0301 '), joined('ترنيمة')]],
    ['a letter beyond the first plane', 'Adlam 𞤀𞤁', [spaced('Adlam '), joined('𞤀𞤁')]],
    ['digits alone', '23', [spaced('23')]],
    ['nothing', '', []],
  ])('%s', (_, text, want) => {
    const runs = letterRuns(text);
    expect(runs).toEqual(want);
    expect(runs.map((r) => r.text).join('')).toBe(text);
  });
});

describe('paragraphDirection', () => {
  it.each([
    ['English', 'The Lord is my shepherd.', 'ltr'],
    ['Arabic ending in a stop', 'الرب راعيّ، فلا يعوزني شيء!', 'rtl'],
    ['Hebrew', 'יְהוָה רֹעִי, לֹא אֶחְסָר.', 'rtl'],
    ['Persian', 'خداوند شبان من است.', 'rtl'],
    ['Arabic after a verse number and quotation marks', '¹ «الرب راعيّ»', 'rtl'],
    ['English with an Arabic word later', 'Psalm 23 مزمور', 'ltr'],
    ['an Arabic-Indic number, then English', '٢٣ Psalm', 'ltr'],
    ['a right-to-left mark first', '\u200f23 Psalm', 'rtl'],
    ['an isolated Arabic run skipped', '\u2067شيء\u2069 Amen', 'ltr'],
    ['no letters at all', '3:16 — 18', 'ltr'],
    ['nothing', '', 'ltr'],
  ])('%s', (_, text, want) => expect(paragraphDirection(text)).toBe(want));
});

describe('paragraphs', () => {
  const mixed = 'The Lord is my shepherd.\nالرب راعيّ، فلا يعوزني شيء!\n\nAmen';

  it('gives each kept line its own direction', () => {
    expect(paragraphs(mixed, true)).toEqual([
      { start: 0, end: 24, dir: 'ltr' },
      { start: 25, end: 52, dir: 'rtl' },
      { start: 53, end: 53, dir: 'ltr' },
      { start: 54, end: 58, dir: 'ltr' },
    ]);
  });

  it('keeps a text whose line breaks are blanks as one paragraph', () => {
    expect(paragraphs('الرب راعيّ\nThe Lord', false)).toEqual([{ start: 0, end: 19, dir: 'rtl' }]);
  });
});
