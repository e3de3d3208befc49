import { describe, expect, it } from 'vitest';
import {
  labelledTranslation,
  copyrightText,
  importingStatus,
  importStatus,
  liveAfterRemoval,
  savedNotice,
  skippedBooksNotice,
  translationBadge,
  translationTitle,
} from './bibles';

describe('a translation row', () => {
  it.each([
    [{ id: 'kjv', abbrev: 'KJV' }, 'KJV'],
    [{ id: 'my-nlt', abbrev: '' }, 'MY-NLT'],
  ])('badge of %o', (t, badge) => expect(translationBadge(t)).toBe(badge));

  it.each([
    [{ name: 'New Living Translation', edition: '2015' }, 'New Living Translation · 2015'],
    [{ name: 'Elberfelder', edition: '' }, 'Elberfelder'],
  ])('title of %o', (t, title) => expect(translationTitle(t)).toBe(title));

  it.each([
    [{ copyright: '© 2015 Tyndale', bundled: false }, '© 2015 Tyndale'],
    [{ copyright: '', bundled: false }, 'No copyright notice yet. Add the publisher’s notice with Edit.'],
    [{ copyright: '', bundled: true }, ''],
  ])('copyright of %o', (t, text) => expect(copyrightText(t)).toBe(text));
});

describe('import, removal and saving', () => {
  it.each([
    [{ ok: true as const, name: 'Elberfelder 1905' }, 'Translation loaded: Elberfelder 1905'],
    [{ ok: false as const, error: 'Error: This is not a Bible file.' }, 'Import failed: This is not a Bible file.'],
    [{ ok: false as const, error: new Error('bad XML') }, 'Import failed: bad XML'],
  ])('status of %o', (r, text) => expect(importStatus(r)).toBe(text));

  it.each([
    ['/home/op/Bibles/elb1905.xml', 'Importing elb1905.xml…'],
    ['C:\\Bibles\\luther.json', 'Importing luther.json…'],
    ['plain.xml', 'Importing plain.xml…'],
  ])('status while %s is read', (path, text) => expect(importingStatus(path)).toBe(text));

  const afr = 'Afrikaans 1953';
  const many = Array.from({ length: 100 }, (_, i) => `Book ${i + 67} (numbered ${i + 67})`);
  it.each([
    [[], 0, null],
    [
      ['Psalms (numbered 89)'],
      1,
      `1 book was left out of ${afr}: Psalms (numbered 89). Every other book was imported.`,
    ],
    [
      ['Tobit (numbered 67)', 'Sirach (unknown name)'],
      2,
      `2 books were left out of ${afr}: Tobit (numbered 67), Sirach (unknown name). Every other book was imported.`,
    ],
    // The core lists a hundred at most and counts them all; the notice names ten.
    [
      many,
      1234,
      `1234 books were left out of ${afr}: ${many.slice(0, 10).join(', ')} and 1224 more. Every other book was imported.`,
    ],
  ])('skipped books %o (%i in all)', (skipped_books, skipped_count, text) =>
    expect(skippedBooksNotice({ name: afr, skipped_books, skipped_count })).toBe(text),
  );

  it.each([
    ['elb', 'elb', 'kjv'],
    ['web', 'elb', 'web'],
  ])('live %s after removing %s is %s', (live, removed, after) => expect(liveAfterRemoval(live, removed)).toBe(after));

  it.each([
    ['NLT', 'New Living Translation', 'Saved NLT'],
    ['  ', 'New Living Translation', 'Saved New Living Translation'],
  ])('saved notice for %s / %s', (abbrev, name, text) => expect(savedNotice(abbrev, name)).toBe(text));
});

describe('a translation named on a slide', () => {
  const installed = [
    { id: 'kjv', name: 'King James Version', abbrev: 'KJV' },
    { id: 'mine', name: 'Our Parish Bible', abbrev: '' },
  ];
  it.each([
    ['King James Version', 'abbrev', 'KJV'],
    ['kjv', 'abbrev', 'KJV'],
    ['King James Version', 'name', 'King James Version'],
    // No abbreviation: the name, whatever the preference.
    ['Our Parish Bible', 'abbrev', 'Our Parish Bible'],
    // Not installed: as the hit named it.
    ['Douay-Rheims', 'abbrev', 'Douay-Rheims'],
  ] as const)('%j with the preference %j is %j', (translation, pref, want) => {
    expect(labelledTranslation(translation, installed, pref)).toBe(want);
  });
});
