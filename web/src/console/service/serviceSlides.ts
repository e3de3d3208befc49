// The slides of the open agenda, computed again whenever the agenda, the songs or the media change
// (a reading's verses are fetched once per what decides them); after an edit of the document, once
// the frame that shows the edit itself is painted, so that what shows the slides is drawn in a
// frame of its own (afterPaint.ts) and the edits of one frame are computed once. A computation
// that a newer one overtook publishes nothing. The items whose slides came out the same keep their slide objects,
// so what draws them is not drawn again. Apart from the library so that reading the document and
// turning it into slides are separate: this part only reads the items and the songs.
import type { MediaItem } from '../../bridge';
import type { AgendaItem } from '../../lib/service/library';
import {
  computeSlides,
  PlainCache,
  ScriptureCache,
  type ServiceSlide,
  type SlidesById,
} from '../../lib/service/slides';
import type { Song } from '../../lib/songs/types';
import { afterPaint } from '../../state/afterPaint';
import { Store } from '../../state/store';
import type { ServiceDeps } from './deps';

function sameSlide(x: ServiceSlide, y: ServiceSlide): boolean {
  return (
    x.kind === y.kind &&
    x.title === y.title &&
    x.body === y.body &&
    x.sub === y.sub &&
    x.label === y.label &&
    x.hit === y.hit
  );
}

// An item's slides as they were where they came out the same: the list itself when every slide
// did, else each slide that did in its place.
function keepSlides(old: readonly ServiceSlide[] | undefined, slides: readonly ServiceSlide[]) {
  if (!old || old === slides) return slides;
  let same = old.length === slides.length;
  const kept = slides.map((s, i) => {
    const o = old[i];
    if (o && sameSlide(o, s)) return o;
    same = false;
    return s;
  });
  return same ? old : kept;
}

// The slides that came out the same stay the same objects, so what shows them is not drawn again
// (a text item's title redraws its first slide only, a reading's title none). When every item's
// did, the map itself is the one before: nothing that reads the slides is woken.
function keepUnchanged(before: SlidesById, after: SlidesById): SlidesById {
  const out = new Map<string, readonly ServiceSlide[]>();
  let same = before.size === after.size;
  for (const [id, slides] of after) {
    const old = before.get(id);
    const kept = keepSlides(old, slides);
    if (kept !== old) same = false;
    out.set(id, kept);
  }
  return same ? before : out;
}

// What the slides are made from.
interface SlideSource {
  items(): readonly AgendaItem[];
  songs(): readonly Song[];
  // Every item of every agenda: the readings of the others are forgotten.
  allItemIds(): ReadonlySet<string>;
}

type SlidesDeps = Pick<ServiceDeps, 'call' | 'liveTranslation' | 'versesPerSlide' | 'address' | 'log' | 'afterPaint'>;

export class ServiceSlides {
  readonly slides = new Store<SlidesById>(new Map());
  readonly media = new Store<MediaItem[]>([]);
  private readonly cache: ScriptureCache;
  private readonly plain = new PlainCache();
  // One function for the whole run, so the kept slides of videos stay valid.
  private readonly address = (m: MediaItem) => this.d.address(m.path);
  private generation = 0;
  // The newest computation that has finished.
  private finished = 0;
  private computing: Promise<unknown> = Promise.resolve();
  // The computation waiting for the frame after an edit.
  private waiting: Promise<unknown> | null = null;

  // `published` hears each new map of slides.
  constructor(
    private readonly d: SlidesDeps,
    private readonly source: SlideSource,
    private readonly published: () => void,
  ) {
    this.cache = new ScriptureCache(d.call);
  }

  recompute(): Promise<unknown> {
    const mine = ++this.generation;
    this.cache.keepOnly(this.source.allItemIds());
    const run = computeSlides(
      this.source.items(),
      {
        songs: this.source.songs(),
        media: this.media.get(),
        translation: this.d.liveTranslation(),
        perSlide: this.d.versesPerSlide(),
        address: this.address,
      },
      this.cache,
      () => mine === this.generation,
      (slides) => {
        this.slides.set(keepUnchanged(this.slides.get(), slides));
        this.published();
      },
      this.plain,
    )
      .catch((e: unknown) => this.d.log('error', `service slides: ${String(e)}`))
      .finally(() => {
        this.finished = Math.max(this.finished, mine);
      });
    this.computing = run;
    return run;
  }

  // After an edit of the document.
  recomputeAfterPaint(): void {
    if (this.waiting) return;
    const schedule = this.d.afterPaint ?? afterPaint;
    this.waiting = new Promise((resolve) =>
      schedule(() => {
        this.waiting = null;
        resolve(this.recompute());
      }),
    );
  }

  // An edit's slides are still to come: those published may be of the items as they were before it
  // (a reading's verses for the reference typed a keystroke earlier).
  pending(): boolean {
    return this.waiting !== null || this.finished < this.generation;
  }

  // Resolves once the newest computation, a waiting one included, has finished.
  async settled(): Promise<void> {
    let seen: Promise<unknown>;
    do {
      seen = this.waiting ?? this.computing;
      await seen;
    } while (seen !== (this.waiting ?? this.computing));
  }

  setMedia(media: MediaItem[]): void {
    this.media.set(media);
    void this.recompute();
  }

  slidesOf(id: string): readonly ServiceSlide[] {
    return this.slides.get().get(id) ?? [];
  }
}
