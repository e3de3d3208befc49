import { describe, expect, it } from 'vitest';
import type { ModelProgress } from '../bridge';
import { keyBlock, modelGroups, modelLine, progressStatus, readyFor, readyStatus, recordingsText } from './modelStatus';

describe('the model status texts', () => {
  it.each<[string, ModelProgress, string | null, boolean]>([
    [
      'progress in MB, rounded',
      { status: 'progress', loaded: 1572864, total: 10485760 },
      'downloading 2 / 10 MB',
      false,
    ],
    ['progress without a total keeps the text', { status: 'progress', loaded: 5, total: 0 }, null, false],
    [
      'an error',
      { status: 'error', error: 'download failed: HTTP status 404' },
      'error: download failed: HTTP status 404',
      true,
    ],
    ['an empty error', { status: 'error', error: '' }, 'error: download failed', true],
    ['unpacking', { status: 'unpacking' }, 'unpacking', false],
    ['downloading', { status: 'downloading', model: 'base.en' }, 'downloading', false],
  ])('%s', (_, p, text, error) => {
    const s = progressStatus(p);
    expect(s?.text ?? null).toBe(text);
    if (s) expect(s.error).toBe(error);
  });

  it('ready names the model', () => {
    expect(readyStatus('base.en')).toBe('ready · base.en (native)');
  });

  it.each([
    ['base.en', 'base.en', true],
    ['small.en', 'base.en', false],
    ['deepgram (add the API key)', 'deepgram', true],
    ['nemotron-160', 'nemotron-1', false],
  ])('"model-ready" %s answers %s: %s', (id, model, yes) => {
    expect(readyFor(id, model)).toBe(yes);
  });

  it.each([
    ['', 'deepgram', 'Online: nothing to download. · quote matching: ready'],
    ['', 'base.en', 'Press Load once to download or check the model. · quote matching: ready'],
    ['downloading…', 'base.en', 'downloading… · quote matching: ready'],
  ])('the line with status "%s" for %s', (status, model, line) => {
    expect(modelLine(status, model, 'ready')).toBe(line);
  });
});

describe('the model list', () => {
  it.each([
    [true, ['nemotron-160', 'deepgram', 'small.en', 'nemotron-560', 'base.en', 'tiny.en']],
    [false, ['deepgram', 'small.en', 'base.en', 'tiny.en']],
  ])('streaming %s', (streaming, ids) => {
    const groups = modelGroups(streaming);
    expect(groups.map((g) => g.heading)).toEqual([
      'Best · verses in about a second',
      'Better · 2 to 3 seconds',
      'Good · older or slower computers',
    ]);
    expect(groups.flatMap((g) => g.models.map((m) => m.id))).toEqual(ids);
  });
});

describe('the online key block', () => {
  it.each([
    [false, false, 'entry'],
    [false, true, 'entry'],
    [true, false, 'saved'],
    [true, true, 'replacing'],
  ] as const)('stored %s, replacing %s: %s', (stored, replacing, block) => {
    expect(keyBlock(stored, replacing)).toBe(block);
  });
});

describe('the recordings text', () => {
  it.each([
    [true, 'audio.m4a'],
    [false, 'audio.wav'],
  ])('converter %s names %s', (converter, file) => {
    expect(recordingsText(converter)).toContain(`(${file})`);
  });
});
