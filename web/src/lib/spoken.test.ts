import { describe, expect, it } from 'vitest';
import { NOT_WAKE_FORMS, WAKE_FORMS, findWakeWord } from './wakeWord';
import {
  SPOKEN_TRANSLATIONS,
  clearPhrase,
  findSpokenTranslation,
  mapTranslation,
  namesBook,
  namesNumber,
  notInstalledText,
  prepareForTranslation,
  spokenNumber,
} from './spoken';
import { followTokens, slideRead, stem } from './follow';
import { normalise } from './text';

import { sermonSentences } from './fixtures/sermons';

describe('the wake word', () => {
  it.each(WAKE_FORMS.map((f) => [f.said, f.reason]))('"%s" wakes (%s)', (said) => {
    expect(findWakeWord(said)).toBe('');
    expect(findWakeWord(`okay ${said} john three sixteen`)).toBe('john three sixteen');
    expect(findWakeWord(`${said.toUpperCase()}, take it down.`)).toBe('take it down.');
  });

  it.each(NOT_WAKE_FORMS.map((f) => [f.said, f.reason]))('"%s" does not wake (%s)', (said) => {
    expect(findWakeWord(said)).toBeNull();
    expect(findWakeWord(`and ${said} the lord will provide`)).toBeNull();
  });

  it('keeps the words after it as they were said, not as the letters were joined', () => {
    // Joining letters everywhere made "to 2" into "to2" and showed a wrong verse.
    expect(findWakeWord('ORV go to 2 Timothy 3 16')).toBe('go to 2 Timothy 3 16');
    expect(findWakeWord('O R V, John 3:16.')).toBe('John 3:16.');
    expect(findWakeWord('so I said oh r v psalm 23')).toBe('psalm 23');
    expect(findWakeWord('orvane is the program')).toBeNull();
  });

  it('wakes nothing in three sermons', () => {
    expect(sermonSentences().length).toBeGreaterThan(800);
    const woke = sermonSentences().filter((s) => findWakeWord(s) !== null);
    expect(woke).toEqual([]);
  });
});

describe('commands in speech', () => {
  // Sentences in which the phrases occur without being commands: the first four cleared the
  // screen to the logo (under Hold too) and the next three stepped back a verse.
  const SENTENCES = [
    'it seems to us pretty clear that they cannot be elected',
    'the man is not always clear that it is God’s work',
    'read its title clear it shall do so',
    'I may be also quite clear that it is joined',
    'we go back to years gone by',
    'we may go back back back ages',
    'I cannot go back, I am afraid to go forward',
    'he will take it down to the river',
    'sing it one more time for the Lord',
    'we will keep going until the end',
    'the next one to come forward was his brother',
    'show the verse to your neighbour',
  ];
  it.each(SENTENCES)('"%s" is no command', (s) => {
    expect(clearPhrase(normalise(s), false)).toBe(false);
  });

  it.each([
    ['take it down', true],
    ['ok take it down please', true],
    ['now clear the screen', true],
    ['blank the display', true],
    ['clear that', true],
    ['take the verse off', true],
    ['wipe board', true],
    ['please clear the screen now', true],
    ['clear', false],
  ])('"%s" clears: %s', (s, clears) => {
    expect(clearPhrase(normalise(s), false)).toBe(clears);
  });

  it('after the wake word a clear phrase counts anywhere', () => {
    expect(clearPhrase('i think you should clear the screen', true)).toBe(true);
    expect(clearPhrase('i think you should clear the screen', false)).toBe(false);
  });

  it.each([
    ['the next verse is verse seventeen', true],
    ['next verse please', false],
    ['show it again', false],
    ['go to chapter five', true],
    ['turn to 3', true],
    ['i am next', false],
  ])('"%s" names a number: %s', (s, names) => {
    expect(namesNumber(s)).toBe(names);
  });

  it.each([
    ['go to verse 28 in romans 8', true],
    ['go to chapter five of romans', true],
    ['song of solomon two', true],
    ['the songs of zion', true],
    ['a kingdom of priests', false],
    ['markings on the wall', false],
  ])('"%s" names a book: %s', (s, names) => {
    expect(namesBook(s)).toBe(names);
  });
});

describe('spoken numbers', () => {
  it.each([
    ['a hundred and five', 105],
    ['twenty three', 23],
    ['three twenty', 3],
    ['to', 2],
    ['too', 2],
    ['for', 4],
    ['250', 250],
    ['twenty one', 21],
    ['one hundred', 100],
    ['hundred', 100],
    ['third', 3],
    ['nineteen and', 19],
    ['two hundred and', 200],
    ['1234', null],
    ['the end', null],
    ['', null],
  ])('"%s" is %s', (words, n) => {
    expect(spokenNumber(words)).toBe(n);
  });
});

describe('translations by name', () => {
  it.each([
    ["Let's read from the new king james", 'nkjv'],
    ['the new king james', 'nkjv'],
    ['I grew up with the new king james version', 'nkjv'],
    ['I grew up with the new king james as a boy', null],
    ['n k j v', 'nkjv'],
    ['switch to k j v please', 'kjv'],
    ['a k j v', 'kjv'],
    ['change to the english standard', 'esv'],
    ['the king james', 'kjv'],
    ['good news translation', 'gnt'],
    ['the good news is that he came for sinners who repent', null],
    ["use the reader's version", null],
    ['international readers please', 'nirv'],
  ])('"%s" names %s', (text, code) => {
    expect(findSpokenTranslation(text)?.code ?? null).toBe(code);
  });

  it('joins the earliest tail of single letters that spells a one-word name', () => {
    expect(prepareForTranslation('i said a n k j v')).toEqual(['i', 'said', 'a', 'nkjv']);
    expect(prepareForTranslation('x y z')).toEqual(['xyz']);
    expect(prepareForTranslation("it's the reader’s")).toEqual(['its', 'the', 'readers']);
  });

  const row = (code: string) => SPOKEN_TRANSLATIONS.find((t) => t.code === code)!;
  it.each([
    // [spoken row, installed translations, the one it maps to]
    ['kjv', [{ id: 'nkjv-x', name: 'New King James Version' }], null],
    ['nkjv', [{ id: 'x1', name: 'New King James Version' }], 'x1'],
    ['kjv', [{ id: 'kjv', name: 'KJV 1769' }], 'kjv'],
    ['esv', [{ id: 'mine', name: 'My ESV 2016' }], 'mine'],
    ['asv', [{ id: 'n', name: 'New American Standard Bible 1995' }], null],
    ['web', [{ id: 'w', name: 'World English Bible (British)' }], 'w'],
    ['niv', [], null],
  ])('%s with %j installed maps to %s', (code, installed, id) => {
    expect(mapTranslation(row(code), installed)?.id ?? null).toBe(id);
  });

  it('words the missing translation so the operator knows what to do', () => {
    const t = notInstalledText(row('esv'));
    expect(t).toContain('English Standard Version');
    expect(t).toMatch(/not loaded/);
    expect(t).toMatch(/Bibles page/);
    expect(t).toMatch(/publishers cannot ship/);
  });
});

describe('the reading follow', () => {
  it.each([
    ['believeth', 'believ'],
    ['loved', 'lov'],
    ['goes', 'go'],
    ['passing', 'pas'],
    ['givest', 'giv'],
    ['world', 'world'],
    ['kisses', 'kis'],
    ['hope', 'hop'],
    ['one', 'one'],
  ])('%s stems to %s', (w, s) => {
    expect(stem(w)).toBe(s);
  });

  it('drops short words, stop words and short stems', () => {
    expect(followTokens('For God so loved the world, that he gave his only begotten Son')).toEqual([
      'god',
      'lov',
      'world',
      'gav',
      'begotten',
      'son',
    ]);
    expect(followTokens('unto thee O LORD verse 3 is')).toEqual(['lord']);
  });

  const SLIDE = 'alpha bravo charlie delta echo foxtrot';
  const NEXT = 'golf hotel india juliet kilo';
  it.each([
    ['half of it and its last word', 'alpha bravo foxtrot', true],
    ['half of it without its last word', 'alpha bravo charlie', false],
    ['less than half with its last word', 'alpha foxtrot', false],
    ['the first words of the next slide', 'golf hotel india', true],
    ['two words of the next slide', 'golf hotel', false],
    ['nothing', '', false],
  ])('%s: read %s', (_what, heard, read) => {
    expect(slideRead(new Set(followTokens(heard)), SLIDE, NEXT)).toBe(read);
  });

  it('moves on when the next slide begins with words of this one', () => {
    // The next slide's first words are all on this slide too: nothing new to hear.
    expect(slideRead(new Set(followTokens('alpha bravo charlie')), SLIDE, 'alpha bravo charlie delta')).toBe(true);
    // A new word among them must have been heard.
    expect(slideRead(new Set(followTokens('alpha bravo charlie')), SLIDE, 'alpha bravo charlie zulu')).toBe(false);
    expect(slideRead(new Set(followTokens('golf hotel india')), SLIDE, null)).toBe(false);
  });
});
