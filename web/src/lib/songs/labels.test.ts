import { describe, expect, it } from 'vitest';
import { displayName, labelTag } from './labels';
import { catalogLabel } from './text';

describe('section labels', () => {
  it.each([
    ['[Verse 2]', 'V2'],
    ['Chorus:', 'C'],
    ['(Bridge)', 'B'],
    ['c2', 'C2'],
    ['  Pre-Chorus 1 ', 'P1'],
    ['prechorus', 'P'],
    ['[Refrain:]', 'C'],
    ['Outro', 'E'],
    ['tag', 'E'],
    ['intro', 'I'],
    ['I', 'I'],
    ['Verse', null],
    ['Verse 2 and more', null],
    ['[Chorus 12345678901]', null], // 17 characters inside the brackets
    ['[]', null],
    ['Amazing grace', null],
    ['[C.2]', 'C.2'], // a tag as the text export writes it when no word reads back to it
    ['[V1A]', 'V1A'],
    ['[v1a]', null],
  ])('plain text %j → %j', (line, tag) => {
    expect(labelTag(line)).toBe(tag);
  });

  it.each([
    ['[Verse 2]', { repeat: false, tag: 'V2' }],
    ['Verse', { repeat: false, tag: 'V' }],
    ['Pre chorus', { repeat: false, tag: 'P' }],
    ['[Coda]', { repeat: false, tag: 'E' }],
    ['Repeat Chorus', { repeat: true, tag: 'C' }],
    ['Chorus (Reprise)', { repeat: true, tag: 'C' }],
    ['(Chorus)', { repeat: false, tag: 'C' }],
    ['I', null],
    ['c', null],
    ['V1', null],
    ['[C]', null],
    ['Instrumental', null],
  ])('catalog text %j → %j', (line, label) => {
    expect(catalogLabel(line)).toEqual(label);
  });

  it.each([
    ['V3', 'Verse 3'],
    ['C', 'Chorus'],
    ['C.2', 'Chorus'],
    ['P', 'Pre-chorus'],
    ['E1', 'Ending 1'],
    ['X2', 'X 2'],
    ['V1A', 'V1A'],
    ['BRIDGE', 'BRIDGE'],
  ])('display name of %s is %j', (tag, name) => {
    expect(displayName(tag)).toBe(name);
  });
});
