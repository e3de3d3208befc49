// The slides of each service item, and the verses of a reading fetched and grouped into slides.
// Readings cost commands (a whole chapter is one call a verse), so their slides are kept per item
// on exactly what decides them: one edit elsewhere fetches nothing again.
import type { Caller, MediaItem, VerseHit } from '../../bridge';
import { songSlides, textSlides } from '../songs/slides';
import type { ServiceSlide as SongSlide, Song } from '../songs/types';
import { groupHits, type VersesMode } from '../verseGrouping';
import type { AgendaItem } from './library';

// A song's slide, and for a reading the verse it shows (so the output can show it as a verse).
export interface ServiceSlide extends SongSlide {
  hit?: VerseHit;
}

type ScriptureCaller = Caller<'lookup' | 'verse_range' | 'verse_at'>;

// A slide as the output will draw it: a reading goes out with its translation named as the
// operator prefers (`label`), so its thumbnail names it so too.
export function asShown(slide: ServiceSlide, label: (translation: string) => string): ServiceSlide {
  if (!slide.hit) return slide;
  const sub = label(slide.hit.translation);
  return sub === slide.sub ? slide : { ...slide, sub };
}

const CHAPTER_LIMIT = 200;

// "1" to "4" as a number per slide; anything else fits.
function perSlideMode(v: string | number | null | undefined): VersesMode {
  const s = String(v ?? '');
  return s === '1' || s === '2' || s === '3' || s === '4' ? (Number(s) as VersesMode) : 'fit';
}

export async function scriptureSlides(
  call: ScriptureCaller,
  reference: string,
  translation: string,
  perSlide: VersesMode,
): Promise<ServiceSlide[]> {
  const hits = await call('lookup', { input: reference, translation });
  const first = hits.find((h) => h.reference);
  const ref = first?.reference;
  if (!first || !ref) return [];
  let verses: VerseHit[];
  if (ref.verse != null && ref.end_verse != null) {
    verses = await call('verse_range', {
      book: ref.book,
      chapter: ref.chapter,
      from: ref.verse,
      to: ref.end_verse,
      translation,
    });
  } else if (ref.verse != null) {
    verses = [first];
  } else {
    verses = [];
    for (let v = 1; v <= CHAPTER_LIMIT; v++) {
      const hit = await call('verse_at', { book: ref.book, chapter: ref.chapter, verse: v, translation });
      if (!hit) break;
      verses.push(hit);
    }
  }
  return groupHits(verses, perSlide).map((hit) => ({
    kind: 'verse',
    title: hit.label,
    body: hit.text,
    sub: hit.translation,
    label: hit.label,
    hit,
  }));
}

export interface SlideInputs {
  songs: readonly Song[];
  media: readonly MediaItem[];
  // The Live translation and the console's default verses per slide.
  translation: string;
  perSlide: VersesMode;
  // The asset address of a media item's file.
  address: (m: MediaItem) => string;
}

// What decides a reading's slides.
function scriptureKey(item: AgendaItem, inputs: Pick<SlideInputs, 'translation' | 'perSlide'>): string {
  const translation = item.translation || inputs.translation;
  const mode = item.perSlide ? perSlideMode(item.perSlide) : inputs.perSlide;
  return JSON.stringify([item.reference ?? '', translation, mode]);
}

// Every kind but readings, made at once.
export function plainSlides(item: AgendaItem, inputs: SlideInputs): ServiceSlide[] {
  switch (item.kind) {
    case 'song': {
      const song = inputs.songs.find((s) => s.id === item.songId);
      return song ? songSlides(song) : [];
    }
    case 'text':
      return textSlides({ title: item.title, body: item.body ?? '' });
    case 'logo':
      return [{ kind: 'logo', title: '', body: '', sub: '', label: 'Logo' }];
    case 'blank':
      return [{ kind: 'blank', title: '', body: '', sub: '', label: 'Blackout' }];
    case 'video': {
      const m = inputs.media.find((x) => x.id === item.mediaId);
      return m ? [{ kind: 'video', title: m.title, body: inputs.address(m), sub: '', label: 'Video' }] : [];
    }
    default:
      return [];
  }
}

// The plain kinds' slides per item, kept while the item and what its slides are made from are the
// same objects: typing in one item's title makes that item's slides again, not every item's.
export class PlainCache {
  private readonly kept = new WeakMap<AgendaItem, { inputs: PlainInputs; slides: ServiceSlide[] }>();

  slides(item: AgendaItem, inputs: SlideInputs): ServiceSlide[] {
    const seen = this.kept.get(item);
    if (seen && samePlainInputs(seen.inputs, inputs)) return seen.slides;
    const slides = plainSlides(item, inputs);
    this.kept.set(item, { inputs: { songs: inputs.songs, media: inputs.media, address: inputs.address }, slides });
    return slides;
  }
}

type PlainInputs = Pick<SlideInputs, 'songs' | 'media' | 'address'>;

function samePlainInputs(a: PlainInputs, b: PlainInputs): boolean {
  return a.songs === b.songs && a.media === b.media && a.address === b.address;
}

// Readings' slides per item, kept while their inputs stay the same. A failed fetch gives no
// slides and is not kept (the next computation tries again).
export class ScriptureCache {
  private readonly kept = new Map<string, { key: string; slides: Promise<ServiceSlide[]> }>();

  constructor(private readonly call: ScriptureCaller) {}

  slides(item: AgendaItem, inputs: Pick<SlideInputs, 'translation' | 'perSlide'>): Promise<ServiceSlide[]> {
    const reference = (item.reference ?? '').trim();
    if (!reference) return Promise.resolve([]);
    const key = scriptureKey(item, inputs);
    const seen = this.kept.get(item.id);
    if (seen && seen.key === key) return seen.slides;
    const translation = item.translation || inputs.translation;
    const mode = item.perSlide ? perSlideMode(item.perSlide) : inputs.perSlide;
    const slides = scriptureSlides(this.call, reference, translation, mode).catch(() => {
      if (this.kept.get(item.id)?.slides === slides) this.kept.delete(item.id);
      return [] as ServiceSlide[];
    });
    this.kept.set(item.id, { key, slides });
    return slides;
  }

  // Items no longer in any open agenda.
  keepOnly(ids: ReadonlySet<string>): void {
    for (const id of this.kept.keys()) if (!ids.has(id)) this.kept.delete(id);
  }
}

export type SlidesById = ReadonlyMap<string, readonly ServiceSlide[]>;

// All items of the agenda, item by item in order; `publish` gets the map after each item unless a
// newer computation has started (`current` false), whose result then wins.
export async function computeSlides(
  items: readonly AgendaItem[],
  inputs: SlideInputs,
  cache: ScriptureCache,
  current: () => boolean,
  publish: (slides: SlidesById) => void,
  plain?: PlainCache,
): Promise<boolean> {
  const out = new Map<string, readonly ServiceSlide[]>();
  const make = (item: AgendaItem) => (plain ? plain.slides(item, inputs) : plainSlides(item, inputs));
  // The plain kinds at once, so songs and texts do not wait for a long reading.
  for (const item of items) if (item.kind !== 'scripture') out.set(item.id, make(item));
  const readings = items.filter((i) => i.kind === 'scripture');
  if (readings.length === 0 || readings.every((r) => !(r.reference ?? '').trim())) {
    for (const r of readings) out.set(r.id, []);
    if (current()) publish(out);
    return current();
  }
  for (const r of readings) {
    const slides = await cache.slides(r, inputs);
    if (!current()) return false;
    out.set(r.id, slides);
    publish(new Map(out));
  }
  return true;
}
