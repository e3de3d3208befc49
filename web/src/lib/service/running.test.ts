import { describe, expect, it, vi } from 'vitest';
import type { MediaItem, VerseHit } from '../../bridge';
import { itemAudio } from './audio';
import { makeItem, type AgendaItem } from './library';
import { nextPreview, positionToRestore, step, type LivePosition } from './navigation';
import {
  computeSlides,
  plainSlides,
  ScriptureCache,
  scriptureSlides,
  type ServiceSlide,
  type SlideInputs,
} from './slides';

const hit = (book: number, chapter: number, verse: number | null, end: number | null = null, text = 't'): VerseHit => ({
  label: `B${book} ${chapter}${verse ? `:${verse}` : ''}${end ? `-${end}` : ''}`,
  text,
  translation: 'KJV',
  reference: { book, chapter, verse, end_verse: end },
});

// A core with a three-verse chapter 1 of book 42 and a lookup that reads "B42 1", "B42 1:2",
// "B42 1:1-3".
function core() {
  const verses = [1, 2, 3].map((v) => hit(42, 1, v, null, `verse ${v}`));
  const calls: string[] = [];
  const call = vi.fn(async (cmd: string, a: Record<string, unknown>) => {
    calls.push(cmd);
    if (cmd === 'lookup') {
      const m = /^B42 1(?::(\d+)(?:-(\d+))?)?$/.exec(String(a.input));
      if (!m) return String(a.input) === 'boom' ? Promise.reject('no engine') : [{ ...hit(0, 1, 1), reference: null }];
      return [hit(42, 1, m[1] ? Number(m[1]) : null, m[2] ? Number(m[2]) : null)];
    }
    if (cmd === 'verse_range')
      return verses.filter((h) => h.reference!.verse! >= Number(a.from) && h.reference!.verse! <= Number(a.to));
    if (cmd === 'verse_at') return verses[Number(a.verse) - 1] ?? null;
    throw new Error(cmd);
  });
  return { call: call as never, calls };
}

describe('slides of a reading', () => {
  it.each([
    ['B42 1:1-3', 1, ['B42 1:1', 'B42 1:2', 'B42 1:3'], ['lookup', 'verse_range']],
    ['B42 1:1-3', 2, ['B42 1:1-2', 'B42 1:3'], ['lookup', 'verse_range']],
    ['B42 1:2', 'fit', ['B42 1:2'], ['lookup']],
    // A whole chapter verse by verse up to the first that does not exist.
    ['B42 1', 'fit', ['B42 1:1-3'], ['lookup', 'verse_at', 'verse_at', 'verse_at', 'verse_at']],
    ['nothing with a reference', 'fit', [], ['lookup']],
  ] as const)('%j at %j a slide', async (reference, per, labels, calls) => {
    const c = core();
    const slides = await scriptureSlides(c.call, reference, 'kjv', per);
    expect(slides.map((s) => s.label)).toEqual(labels);
    expect(c.calls).toEqual(calls);
    for (const s of slides) expect([s.kind, s.title, s.sub, s.hit?.label]).toEqual(['verse', s.label, 'KJV', s.label]);
  });

  it('keeps a reading’s slides per item on what decides them; a failure is not kept', async () => {
    const c = core();
    const cache = new ScriptureCache(c.call);
    const inputs = { translation: 'kjv', perSlide: 'fit' as const };
    const reading = makeItem('scripture', 'r', 'x', { reference: 'B42 1:1-3' });
    await cache.slides(reading, inputs);
    await cache.slides({ ...reading, title: 'retitled' }, inputs);
    expect(c.calls).toHaveLength(2);
    await cache.slides({ ...reading, perSlide: '1' }, inputs);
    await cache.slides({ ...reading, perSlide: '1' }, { ...inputs, translation: 'web' });
    expect(c.calls).toHaveLength(6);
    const failing = makeItem('scripture', 'f', 'x', { reference: 'boom' });
    expect(await cache.slides(failing, inputs)).toEqual([]);
    expect(await cache.slides(failing, inputs)).toEqual([]);
    expect(c.calls.filter((x) => x === 'lookup')).toHaveLength(5);
  });

  it('a newer computation wins over an unfinished one', async () => {
    const c = core();
    const cache = new ScriptureCache(c.call);
    const inputs: SlideInputs = { songs: [], media: [], translation: 'kjv', perSlide: 1, address: () => '' };
    let generation = 0;
    const published: string[][] = [];
    const run = (items: AgendaItem[]) => {
      const mine = ++generation;
      return computeSlides(
        items,
        inputs,
        cache,
        () => mine === generation,
        (m) => published.push([...m.keys()]),
      );
    };
    const first = run([makeItem('scripture', 'old', 'x', { reference: 'B42 1:1-3' })]);
    const second = run([makeItem('logo', 'new')]);
    expect(await first).toBe(false);
    expect(await second).toBe(true);
    expect(published).toEqual([['new']]);
  });
});

describe('slides of the other kinds', () => {
  const media: MediaItem[] = [
    {
      id: 'v',
      folder: 'f',
      kind: 'video',
      title: 'Intro',
      file: 'a.mp4',
      duration_s: 3,
      youtube_id: null,
      channel: null,
      source_url: null,
      added: 0,
      path: '/d/media/f/a.mp4',
    },
  ];
  const inputs: SlideInputs = {
    songs: [{ id: 's', title: 'Grace', sections: [{ tag: 'v1', text: 'a\nb' }], order: [] }],
    media,
    translation: 'kjv',
    perSlide: 'fit',
    address: (m) => `asset://${m.path}`,
  };
  it.each([
    [makeItem('song', 'i', 'Grace', { songId: 's' }), [['text', 'a\nb', 'Grace', 'v1']]],
    [makeItem('song', 'i', 'Gone', { songId: 'missing' }), []],
    [
      makeItem('text', 'i', 'News', { body: 'one\n\ntwo' }),
      [
        ['text', 'one', '', '1. one'],
        ['text', 'two', '', '2. two'],
      ],
    ],
    [makeItem('logo', 'i'), [['logo', '', '', 'Logo']]],
    [makeItem('blank', 'i'), [['blank', '', '', 'Blackout']]],
    [makeItem('sermon', 'i'), []],
    [makeItem('audio', 'i', '', { mediaId: 'v' }), []],
    [makeItem('video', 'i', '', { mediaId: 'v' }), [['video', 'asset:///d/media/f/a.mp4', '', 'Video']]],
    [makeItem('video', 'i', '', { mediaId: 'gone' }), []],
  ])('%j', (item, want) => {
    expect(plainSlides(item, inputs).map((s) => [s.kind, s.body, s.sub, s.label])).toEqual(want);
  });
});

const slide = (label: string): ServiceSlide => ({ kind: 'text', title: '', body: label, sub: '', label });

// song a (2 slides), sermon s (none), text t (1), audio u (none), logo l (1)
const agenda = [
  makeItem('song', 'a'),
  makeItem('sermon', 's'),
  makeItem('text', 't'),
  makeItem('audio', 'u'),
  makeItem('logo', 'l'),
];
const slides = new Map([
  ['a', [slide('a0'), slide('a1')]],
  ['s', []],
  ['t', [slide('t0')]],
  ['u', []],
  ['l', [slide('l0')]],
]);
const pos = (itemId: string, idx: number): LivePosition => ({ itemId, idx });

describe('next and previous', () => {
  it.each([
    ['nothing live, next', null, null, 1, pos('a', 0)],
    ['nothing live, previous starts too', null, null, -1, pos('a', 0)],
    ['nothing live, the selected item', null, 't', -1, pos('t', 0)],
    ['within an item', pos('a', 0), null, 1, pos('a', 1)],
    ['onto an item without slides', pos('a', 1), null, 1, pos('s', 0)],
    ['out of an item without slides', pos('s', 0), null, 1, pos('t', 0)],
    ['back onto the last slide', pos('t', 0), null, -1, pos('s', 0)],
    ['back across a boundary', pos('s', 0), null, -1, pos('a', 1)],
    ['past the end', pos('l', 0), null, 1, null],
    ['before the start', pos('a', 0), null, -1, null],
    // The remembered item is not in this agenda (removed, another agenda opened).
    ['a stale position, next', pos('elsewhere', 3), null, 1, pos('a', 0)],
    ['a stale position, previous', pos('elsewhere', 3), null, -1, null],
  ] as const)('%s', (_, live, selected, dir, want) => {
    expect(step(agenda, slides, live, selected, dir)).toEqual(want);
  });

  it('does nothing without items', () => {
    expect(step([], slides, null, null, 1)).toBeNull();
  });

  it.each([
    ['nothing live', null, null, 'a0'],
    ['nothing live, from the selected item without slides', null, 's', 't0'],
    ['the live item’s next slide', pos('a', 0), null, 'a1'],
    ['passes over items without slides', pos('a', 1), null, 't0'],
    ['on an item without slides', pos('s', 0), null, 't0'],
    ['at the end', pos('l', 0), null, null],
    ['a stale position', pos('elsewhere', 0), null, 'a0'],
  ] as const)('the Next preview: %s', (_, live, selected, want) => {
    // The slide, and the item whose background it will be shown on.
    const got = nextPreview(agenda, slides, live, selected);
    expect(got && [got.slide.label, got.item.id]).toEqual(want && [want, want[0]]);
  });

  it.each([
    ['kept', { itemId: 't', idx: 0, agendaId: 'A', at: 1000 }, 'A', 1000 + 3 * 3600e3 - 1, pos('t', 0)],
    ['too old', { itemId: 't', idx: 0, agendaId: 'A', at: 1000 }, 'A', 1000 + 3 * 3600e3, null],
    ['another agenda', { itemId: 't', idx: 0, agendaId: 'B', at: 1000 }, 'A', 2000, null],
    ['an item no longer there', { itemId: 'gone', idx: 0, agendaId: 'A', at: 1000 }, 'A', 2000, null],
    ['cleared', null, 'A', 2000, null],
    ['not a position', { itemId: 't', idx: '0', agendaId: 'A', at: 1000 }, 'A', 2000, null],
  ])('the stored position: %s', (_, stored, agendaId, now, want) => {
    expect(positionToRestore(stored, agendaId, agenda, now)).toEqual(want);
  });
});

describe('an item’s background audio', () => {
  const m = (id: string): MediaItem => ({
    id,
    folder: 'f',
    kind: 'audio',
    title: id,
    file: `${id}.mp3`,
    duration_s: 1,
    youtube_id: null,
    channel: null,
    source_url: null,
    added: 0,
    path: '',
  });
  const media = [m('hymn'), m('pad')];
  const show = (steps: ReturnType<typeof itemAudio>) =>
    steps.map((s) => ('play' in s ? `play ${s.play.id}${s.loop ? ' loop' : ''}` : `fade ${s.fadeOut}`));
  it.each([
    [makeItem('audio', 'i', '', { mediaId: 'hymn' }), ['play hymn']],
    [makeItem('audio', 'i', '', { mediaId: 'hymn', bgLoop: true }), ['play hymn loop']],
    [makeItem('audio', 'i', '', { mediaId: 'hymn', bgAudioId: 'pad' }), ['play hymn', 'play pad']],
    [makeItem('audio', 'i', '', { mediaId: 'unknown' }), []],
    [makeItem('video', 'i'), ['fade 2']],
    [makeItem('video', 'i', '', { bgAudioId: '__stop' }), ['fade 3']],
    [makeItem('song', 'i', '', { bgAudioId: 'pad' }), ['play pad loop']],
    [makeItem('song', 'i', '', { bgAudioId: 'pad', bgLoop: false }), ['play pad']],
    [makeItem('song', 'i', '', { bgAudioId: 'unknown' }), []],
    [makeItem('text', 'i', '', { bgAudioId: '__stop' }), ['fade 3']],
    [makeItem('logo', 'i'), []],
  ])('%j', (item, want) => {
    expect(show(itemAudio(item, media))).toEqual(want);
  });
});
