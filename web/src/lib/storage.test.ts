import { describe, expect, it } from 'vitest';
import { KEYS, Prefs, slideToRestore, speechModel, type KeyValueStore } from './storage';
import { versesPerSlideMode } from './verseGrouping';

const SLIDE = { kind: 'verse', title: 'John 3:16', body: 'For God…', sub: 'KJV' };
const MIN = 60_000;

function memory(init: Record<string, string> = {}): KeyValueStore & { data: Record<string, string> } {
  const data = { ...init };
  return {
    data,
    getItem: (k) => (k in data ? data[k] : null),
    setItem: (k, v) => {
      data[k] = v;
    },
    removeItem: (k) => {
      delete data[k];
    },
  };
}

const throwing: KeyValueStore = {
  getItem: () => {
    throw new Error('SecurityError');
  },
  setItem: () => {
    throw new Error('QuotaExceededError');
  },
  removeItem: () => {
    throw new Error('SecurityError');
  },
};

describe('guarded storage', () => {
  it.each([
    ['missing storage', () => null],
    ['throwing storage', () => throwing],
    ['garbage values', () => memory({ [KEYS.lastSlide]: '{nope', [KEYS.versesPerSlide]: 'seven' })],
    ['values of the wrong shape', () => memory({ [KEYS.lastSlide]: '{"slide": 3, "at": "x"}' })],
  ])('%s give the defaults and never throw', (_, store) => {
    const p = new Prefs(store);
    expect(slideToRestore(p, Date.now())).toBeNull();
    expect(versesPerSlideMode(p.getText(KEYS.versesPerSlide))).toBe('fit');
    expect(p.getChoice(KEYS.translationLabel, ['abbrev', 'name'], 'abbrev')).toBe('abbrev');
    expect(() => p.setJson(KEYS.lastSlide, { slide: SLIDE, at: 1 })).not.toThrow();
    expect(() => p.remove(KEYS.lastSlide)).not.toThrow();
  });

  it('restores a slide stored 2 h 59 min ago, not one of 3 h 1 min', () => {
    const now = 100 * 60 * MIN;
    const at = (age: number) =>
      new Prefs(() => memory({ [KEYS.lastSlide]: JSON.stringify({ slide: SLIDE, at: now - age }) }));
    expect(slideToRestore(at(179 * MIN), now)).toEqual(SLIDE);
    expect(slideToRestore(at(181 * MIN), now)).toBeNull();
  });
});

describe('the speech model', () => {
  it.each([
    [null, null, 'base.en'],
    ['', { nemotron: true }, 'base.en'],
    ['small.en', { nemotron: false }, 'small.en'],
    ['deepgram', { nemotron: false }, 'deepgram'],
    ['nemotron-0.6b', { nemotron: true }, 'nemotron-0.6b'],
    // Chosen on a build that had it; this one does not.
    ['nemotron-0.6b', { nemotron: false }, 'base.en'],
    // Not known yet: the choice stands until the engines answer.
    ['nemotron-0.6b', null, 'nemotron-0.6b'],
  ])('stored %s, engines %j → %s', (stored, engines, model) => expect(speechModel(stored, engines)).toBe(model));
});
