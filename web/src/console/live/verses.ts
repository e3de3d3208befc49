// The live logic's verses: the verse on screen, the reading followed and the shown list, and the
// operations that put verses up, through the screen's verse operations on its serial chain. The
// steps from the verse on screen (→, ←, a spoken jump) are navigation.ts.
import type { BibleRef, Caller, Slide, TranslationMeta, VerseHit } from '../../bridge';
import type { LabelPref } from '../../lib/storage';
import { labelledTranslation } from '../../lib/bibles';
import { hitCoversVerse, type VersesMode as VersesPerSlide } from '../../lib/verseGrouping';
import { firstWords } from '../../lib/text';
import { nearVerseOnScreen } from '../../lib/quotes';
import type { Screen } from '../screen';
import type { SetStatus } from '../status';
import type { NotesHooks, RecordingHooks } from './hooks';

export interface ReadingFollow {
  slides: VerseHit[];
  idx: number;
}

interface ShownEntry {
  label: string;
  hit: VerseHit;
}

// What the console hands the live logic, the engine and its verse part alike.
export interface LiveSurroundings {
  screen: Screen;
  now: () => number;
  translations: () => TranslationMeta[];
  liveTranslation: () => string;
  labelPref: () => LabelPref;
  versesPerSlide: () => VersesPerSlide;
  groupHits: (hits: VerseHit[], mode: VersesPerSlide) => VerseHit[];
  setStatus: SetStatus;
  requestRender: () => void;
  // The page's developer console: lookups that fail produce no detection and no notice.
  devLog: (message: string, error: unknown) => void;
  notes: NotesHooks;
  recording: RecordingHooks;
  recordingRuns: () => boolean;
}

interface VersesDeps extends LiveSurroundings {
  call: Caller<'verse_at' | 'verse_range' | 'set_live_context'>;
  // A reading moved to another slide: the words heard before do not count for it.
  resetHeard: () => void;
  // A verse swapped away may be queued again at once.
  requeue: (label: string) => void;
  probe?: (stage: 'shown', label: string) => void;
}

const SHOWN_LIMIT = 12;

function isSingleVerse(ref: BibleRef | null): ref is BibleRef & { verse: number } {
  return ref != null && ref.verse != null && ref.end_verse == null;
}

function isRange(ref: BibleRef | null): ref is BibleRef & { verse: number; end_verse: number } {
  return ref != null && ref.verse != null && ref.end_verse != null && ref.end_verse > ref.verse;
}

export class LiveVerses {
  // What the live logic adds to the screen: the verse on it (when one is) and the reading followed.
  private _verse: VerseHit | null = null;
  private _verseAt = 0;
  private _follow: ReadingFollow | null = null;
  private _shown: ShownEntry[] = [];
  private readonly sc: Screen;

  constructor(private readonly d: VersesDeps) {
    this.sc = d.screen;
  }

  get verse(): VerseHit | null {
    return this._verse;
  }
  get verseAt(): number {
    return this._verseAt;
  }
  get follow(): ReadingFollow | null {
    return this._follow;
  }
  get shown(): ShownEntry[] {
    return this._shown;
  }

  // A voice command started or ended following a reading; a verse step or the screen ends it.
  setFollow(follow: ReadingFollow | null): void {
    this._follow = follow;
  }

  // When the verse on screen went up (a spoken correction counts within a time of it).
  setVerseAt(ms: number): void {
    this._verseAt = ms;
  }

  // A take-down put the verse before it back: → and the spoken steps go on from it, as the wall
  // shows it.
  putBack(back: VerseHit): void {
    this._verse = back;
    this.setContext(back);
  }

  private render() {
    this.d.requestRender();
  }

  private setSlide(slide: Slide) {
    this.sc.setSlide(slide);
    this.render();
  }

  labelTranslation(hit: VerseHit): VerseHit {
    return { ...hit, translation: labelledTranslation(hit.translation, this.d.translations(), this.d.labelPref()) };
  }

  nearVerseOnScreen(text: string): boolean {
    return nearVerseOnScreen(text, { slideKind: this.sc.slide?.kind ?? null, follow: this.follow, verse: this.verse });
  }

  // --- showing ------------------------------------------------------------------------------------

  // `trigger` is the words that brought the verse up; absent for a show by hand or navigation.
  showHit(hit: VerseHit, trigger: string | null = null): Promise<void> {
    return this.sc.serial(() => this.doShowHit(hit, trigger));
  }

  // A verse from an answer that may still be on its way (Enter in Find a verse, a spoken command).
  // It takes its turn on the screen when it is asked for, so what the operator does after it (B,
  // L, U, another command) acts after it and is never overtaken by the late answer. `accept`,
  // called in that turn, may still refuse the hit (the screen moved on meanwhile). True when shown;
  // with no hit, a refused one or a lookup that failed, nothing is shown.
  showWhenFound(
    answer: Promise<VerseHit | null>,
    trigger: string | null = null,
    accept: (hit: VerseHit) => boolean = () => true,
  ): Promise<boolean> {
    let shown = false;
    return this.sc
      .serial(async () => {
        let hit: VerseHit | null;
        try {
          hit = await answer;
        } catch (e) {
          this.d.devLog('lookup failed', e);
          return;
        }
        if (!hit || !accept(hit)) return;
        await this.doShowHit(hit, trigger);
        shown = true;
      })
      .then(() => shown);
  }

  showFollowSlide(index: number): Promise<void> {
    return this.sc.serial(() => this.doShowFollowSlide(index));
  }

  swapHit(hit: VerseHit, oldLabel: string, trigger: string | null = null): Promise<void> {
    return this.sc.serial(() => this.doSwapHit(hit, oldLabel, trigger));
  }

  // Shows a verse or a range in the screen operation running now (the fire timer's turn).
  async doShowHit(hit: VerseHit, trigger: string | null): Promise<void> {
    const record = this.sc.verseRecord(hit.label, this._verse);
    const ref = hit.reference;
    if (this.follow && isSingleVerse(ref)) {
      const idx = this.follow.slides.findIndex((s) => hitCoversVerse(s, ref.book, ref.chapter, ref.verse));
      if (idx >= 0) {
        await this.doShowFollowSlide(idx);
        this.sc.recordShown(record);
        const f = this.follow;
        this.d.setStatus(
          `Following the reading: ${f.slides[idx].label} (${idx + 1} of ${f.slides.length})`,
          this.sc.whileShown(),
        );
        return;
      }
    }
    let show = hit;
    if (isRange(ref)) {
      const verses = await this.d.call('verse_range', {
        book: ref.book,
        chapter: ref.chapter,
        from: ref.verse,
        to: ref.end_verse,
        translation: this.d.liveTranslation(),
      });
      const groups = this.d.groupHits(verses, this.d.versesPerSlide());
      if (groups.length > 1) {
        this._follow = { slides: groups, idx: 0 };
        await this.doShowFollowSlide(0);
        this.sc.recordShown(record);
        return;
      }
      if (groups.length === 1) show = groups[0];
    }
    const slide = await this.sc.showVerse(this.labelTranslation(show), record);
    this._follow = null;
    this._verse = show;
    this._verseAt = this.d.now();
    this.setContext(show);
    if (this.d.recordingRuns())
      this.d.recording.verseShown({
        at: this.d.now(),
        label: show.label,
        translation: show.translation,
        text: show.text,
      });
    if (this.shown[this.shown.length - 1]?.label !== show.label) {
      this.shown.push({ label: show.label, hit: show });
      if (this.shown.length > SHOWN_LIMIT) this.shown.splice(0, this.shown.length - SHOWN_LIMIT);
    }
    this.d.notes.verseShown(show.label, show.text, trigger);
    this.d.probe?.('shown', hit.label);
    this.setSlide(slide);
  }

  // A verse of a service item: on screen and the verse the verse steps continue from, but not in
  // the shown list, the notes or the recording's verse log.
  showServiceVerse(hit: VerseHit): Promise<void> {
    return this.sc.serial(async () => {
      const slide = await this.sc.showVerse(this.labelTranslation(hit), null);
      this._follow = null;
      this._verse = hit;
      this._verseAt = this.d.now();
      this.setContext(hit);
      this.sc.otherSlideShown(slide);
      this.render();
    });
  }

  private setContext(hit: VerseHit) {
    const r = hit.reference;
    if (!r) return;
    this.d.call('set_live_context', { book: r.book, chapter: r.chapter }).catch(() => undefined);
  }

  // Shows a slide of the reading in the screen operation running now. Each slide of a reading is a
  // verse step of its own: a take-down after → (or after the reading moved on by itself) puts back
  // the slide of the reading before it. A show of a verse that lands in the reading names itself
  // afterwards.
  async doShowFollowSlide(index: number): Promise<void> {
    const f = this.follow;
    if (!f) return;
    const idx = Math.max(0, Math.min(f.slides.length - 1, index));
    this.d.resetHeard();
    const hit = f.slides[idx];
    const record = this.sc.verseRecord(hit.label, this._verse);
    const slide = await this.sc.showVerse(this.labelTranslation(hit), record);
    f.idx = idx;
    this._verse = hit;
    this._verseAt = this.d.now();
    this.setContext(hit);
    this.d.notes.followNote(`${hit.label} — ${firstWords(hit.text, 12)}`);
    this.setSlide(slide);
  }

  // Swaps in the screen operation running now (the fire timer's turn).
  async doSwapHit(hit: VerseHit, oldLabel: string, trigger: string | null): Promise<void> {
    await this.sc.swap(oldLabel, hit.label, () => this.doShowHit(hit, trigger));
    let i = -1;
    for (let k = this.shown.length - 1; k >= 0; k--)
      if (this.shown[k].label === oldLabel) {
        i = k;
        break;
      }
    if (i >= 0 && i !== this.shown.length - 1) this.shown.splice(i, 1);
    this.d.requeue(oldLabel);
    this.d.notes.forgetLabel(oldLabel);
    this.d.setStatus(`Swapped ${oldLabel} for ${hit.label}`, this.sc.whileShown());
    this.render();
  }
}
