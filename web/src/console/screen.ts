// The screen: the one way any page changes what the output window shows. Every operation runs on
// one serial chain; the screen keeps the slide on it, the record of the last verse shown and the
// last swap, Blackout, Logo and Hold with what they remember, and the screen's keys. The Live
// engine has its verses shown through the screen's verse operations; the Service page (its slides
// and the verses of its scripture items, through the engine), the Media page's videos, the
// recording's slides and the slide restored after a restart run on the chain and hand it the slide
// they put up (otherSlideShown). What the live logic must do when the screen acts (drop waiting
// verses, end a followed reading) comes in through ScreenLive.
import type { Caller, Slide, VerseHit } from '../bridge';
import { Store } from '../state/store';
import type { SetStatus, StatusHolds } from './status';

type ScreenCaller = Caller<'show_slide' | 'show_verse' | 'projector_show'>;

// The last verse a verse operation put on screen, and what was on screen just before it.
interface LastShown {
  before: Slide | null;
  // The verse that slide showed, when it was the verse on screen (→ goes on from it once it is back).
  beforeVerse: VerseHit | null;
  label: string;
  at: number;
  // The slide the show put up: a take-down puts `before` back only while this is still on screen.
  slide: Slide | null;
}

// What is known of a verse before it goes up: its record less the slide it will put up.
type VerseRecord = Omit<LastShown, 'slide'>;

interface LastSwap {
  from: string;
  to: string;
  at: number;
}

// What Blackout or Logo put away: the slide to bring back and whether Hold was on before.
interface Remembered {
  slide: Slide | null;
  hold: boolean;
}

// What components read.
interface ScreenView {
  slide: Slide | null;
  hold: boolean;
}

// The Service page's steps while it is the page shown and has registered them.
interface ServiceNavigation {
  next(): void;
  previous(): void;
}

// The live logic's side of the screen's operations; the defaults do nothing.
interface ScreenLive {
  // Clear, take down and Hold off discard the verses waiting to be shown.
  dropPending(): void;
  // A followed reading ends when the screen shows something else.
  endFollow(): void;
  // A verse taken down stays off for a while unless shown by hand; `back` is the verse put back
  // in its place, when the slide before it was one.
  tookDown(label: string, back: VerseHit | null): void;
  nextVerse(): Promise<void>;
  previousVerse(): Promise<void>;
  // Enter: shows the oldest waiting verse; false when none waits.
  showFirstPending(): boolean;
}

const noLive: ScreenLive = {
  dropPending: () => undefined,
  endFollow: () => undefined,
  tookDown: () => undefined,
  nextVerse: async () => undefined,
  previousVerse: async () => undefined,
  showFirstPending: () => false,
};

export interface ScreenDeps {
  call: ScreenCaller;
  now: () => number;
  setStatus: SetStatus;
  errorNotice: (text: string) => void;
  // An operation a key or the timer started failed (logged as an unhandled rejection would be).
  failed: (error: unknown) => void;
  // The slide on screen changed (stored for a restart; the sound player follows video slides).
  slideChanged: (slide: Slide) => void;
}

const TAKE_DOWN_WINDOW_MS = 120_000;

export function slideArgs(s: Slide) {
  return { kind: s.kind, title: s.title, body: s.body, sub: s.sub };
}

function blankSlide(kind: string) {
  return { kind, title: '', body: '', sub: '' };
}

export class Screen {
  slide: Slide | null = null;
  blackout: Remembered | null = null;
  hold = false;
  serviceNavigation: ServiceNavigation | null = null;
  readonly view = new Store<ScreenView>({ slide: null, hold: false });
  private live: ScreenLive = noLive;
  // Written only by the verse operations below, a take-down and Blackout or Logo coming back.
  private _lastShown: LastShown | null = null;
  private _lastSwap: LastSwap | null = null;

  // Every screen operation runs after the one before it has finished. Commands are awaited, so
  // without this a range waiting for its verses would land on screen after a single verse that
  // fired later, and the screen and the record of what is shown would disagree.
  private chain: Promise<void> = Promise.resolve();

  constructor(private readonly d: ScreenDeps) {}

  get lastShown(): Readonly<LastShown> | null {
    return this._lastShown;
  }
  get lastSwap(): Readonly<LastSwap> | null {
    return this._lastSwap;
  }

  attach(live: ScreenLive): void {
    this.live = live;
  }

  serial(op: () => Promise<void>): Promise<void> {
    const run = this.chain.then(op);
    this.chain = run.catch(() => undefined);
    return run;
  }

  // Operations started by the timer or a key, whose failure nobody awaits.
  start(op: () => Promise<void>): void {
    this.serial(op).catch((e: unknown) => this.d.failed(e));
  }

  // Resolves once every screen operation started so far has finished.
  settled(): Promise<void> {
    return this.chain;
  }

  // Called inside a serial operation once the core has shown `slide`.
  setSlide(slide: Slide): void {
    this.slide = slide;
    this.d.slideChanged(slide);
    this.view.update({ slide });
  }

  setHold(on: boolean): void {
    this.hold = on;
    if (!on) this.live.dropPending();
    this.view.update({ hold: on });
  }

  // For a status text about what is on screen: it holds while that slide stays up.
  whileShown(): StatusHolds {
    const slide = this.slide;
    return () => this.slide === slide;
  }

  // The screen's own texts describe the screen as it now is, so they go once the slide on screen
  // or Hold changes.
  private tell(text: string): void {
    const shown = this.whileShown();
    const hold = this.hold;
    this.d.setStatus(text, () => shown() && this.hold === hold);
  }

  // Blackout and Logo forget the slide they would bring back (something else went on screen).
  forgetRemembered(): void {
    if (this.blackout) this.blackout = { slide: null, hold: this.blackout.hold };
  }

  // Slides put on screen by other pages (a service item, a video): the blackout toggles forget
  // their remembered slide and the reading follow ends.
  otherSlideShown(slide: Slide): void {
    this.forgetRemembered();
    this.live.endFollow();
    this.setSlide(slide);
  }

  // --- verses -----------------------------------------------------------------------------------
  // The live logic's verses go up through these, each inside a serial operation; the screen keeps
  // the record of the last verse shown and of the last swap that Take down and the swap rules read.

  // The record of a verse about to go up, taken before anything of it is shown: the slide on
  // screen now is the slide before it, and `verseOnScreen` the verse that slide shows.
  verseRecord(label: string, verseOnScreen: VerseHit | null): VerseRecord {
    const before = this.slide;
    return { before, beforeVerse: before?.kind === 'verse' ? verseOnScreen : null, label, at: this.d.now() };
  }

  // Puts a verse (its translation labelled for the wall) on the output window and answers the
  // slide the core shows; the caller makes it the slide on screen (setSlide) once its own records
  // of the verse are kept. With a record, the verse becomes the last one shown, but only once the
  // core has shown it: a failed show must not make a take-down or a swap act on a verse that never
  // reached the screen.
  async showVerse(hit: VerseHit, record: VerseRecord | null): Promise<Slide> {
    const slide = await this.d.call('show_verse', { hit });
    if (record) this._lastShown = { ...record, slide };
    return slide;
  }

  // A verse asked for went up as a slide of a followed reading: the last verse shown is the one
  // asked for (its record taken before the ask), on the slide now on screen.
  recordShown(record: VerseRecord): void {
    this._lastShown = { ...record, slide: this.slide };
  }

  // `show` puts the verse `to` up in place of `from`. A take-down after the swap goes back to what
  // was on screen before the replaced verse, and the swap rules read what was swapped for what.
  async swap(from: string, to: string, show: () => Promise<void>): Promise<void> {
    const prior = this._lastShown;
    await show();
    const shown = this._lastShown;
    if (prior && prior.label === from && shown) {
      shown.before = prior.before;
      shown.beforeVerse = prior.beforeVerse;
    }
    this._lastSwap = { from, to, at: this.d.now() };
  }

  // --- clear, take down, blackout and logo ----------------------------------------------------------

  clearScreen(): Promise<void> {
    return this.serial(() => this.doClearScreen());
  }

  takeDown(): Promise<void> {
    return this.serial(() => this.doTakeDown());
  }

  toggleScreen(kind: 'blank' | 'logo'): Promise<void> {
    return this.serial(() => this.doToggleScreen(kind));
  }

  private async doClearScreen(): Promise<void> {
    this.live.dropPending();
    this.live.endFollow();
    if (this.slide && this.slide.kind !== 'blank' && this.slide.kind !== 'logo')
      this.blackout = { slide: this.slide, hold: this.hold };
    const slide = await this.d.call('show_slide', blankSlide('logo'));
    this.setSlide(slide);
    this.tell('Screen cleared. Press L to bring the slide back.');
  }

  // Take down acts on what is on screen now. The slide before the last verse comes back only while
  // that verse is still the slide on screen: once the screen has moved on (Blackout, the logo, a
  // service slide, a video), the slide before it is no longer what was on screen just before, and
  // putting it back would light an old verse nobody asked for. A verse step (→, a jump, the next
  // slide of a reading) is a verse of its own, with the verse it followed as its slide before.
  private async doTakeDown(): Promise<void> {
    const kind = this.slide?.kind;
    if (kind === 'blank' || kind === 'logo') {
      // Nothing of a verse is on the wall: the blackout or the logo stays, and so does what they keep.
      this.tell(`Nothing to take down: ${kind === 'blank' ? 'the screen is blacked out' : 'the logo is on screen'}.`);
      return;
    }
    this.live.dropPending();
    this.live.endFollow();
    const ls = this._lastShown;
    if (!ls || ls.slide !== this.slide || this.d.now() - ls.at > TAKE_DOWN_WINDOW_MS) return this.doClearScreen();
    const back = ls.before && ls.before.kind !== 'blank' ? ls.before : null;
    const slide = await this.d.call('show_slide', back ? slideArgs(back) : blankSlide('logo'));
    this._lastShown = null;
    this.live.tookDown(ls.label, back?.kind === 'verse' ? ls.beforeVerse : null);
    this.setSlide(slide);
    this.tell(`Took down ${ls.label}. It stays off for a minute unless you show it yourself.`);
  }

  private async doToggleScreen(kind: 'blank' | 'logo'): Promise<void> {
    if (this.slide?.kind === kind) {
      const mem = this.blackout;
      this.blackout = null;
      if (mem) this.setHold(mem.hold);
      if (mem?.slide) {
        const back = await this.d.call('show_slide', slideArgs(mem.slide));
        // The verse last shown is on screen again, so a take-down may put back the slide before it.
        if (this._lastShown && this._lastShown.slide === mem.slide) this._lastShown.slide = back;
        this.setSlide(back);
      }
      this.tell(this.hold ? 'Back on screen. Hold is still on.' : 'Back on screen. AI can change the screen again.');
      return;
    }
    if (!this.slide || (this.slide.kind !== 'blank' && this.slide.kind !== 'logo'))
      this.blackout = { slide: this.slide, hold: this.hold };
    this.setHold(true);
    this.setSlide(await this.d.call('show_slide', blankSlide(kind)));
    this.tell(`${kind === 'blank' ? 'Blackout' : 'Logo'} · Hold is on: detected verses wait for you.`);
  }

  toggleHold(): void {
    const on = !this.hold;
    this.setHold(on);
    this.d.setStatus(
      on ? 'Hold is on: detected verses wait for you.' : 'Hold off: verses show as they are heard.',
      () => this.hold === on,
    );
  }

  // --- keys ---------------------------------------------------------------------------------------

  // The screen's keys, from whichever page is shown and from the output window. True when the key
  // belongs to the map (the console then prevents its default action).
  handleKey(key: string): boolean {
    const run = (op: () => Promise<void>) => op().catch((e: unknown) => this.d.failed(e));
    switch (key) {
      case 'b':
      case 'B':
        void run(() => this.toggleScreen('blank'));
        return true;
      case 'l':
      case 'L':
        void run(() => this.toggleScreen('logo'));
        return true;
      case 'Escape':
        if (this.slide?.kind !== 'logo') void run(() => this.toggleScreen('logo'));
        return true;
      case 'u':
      case 'U':
        void run(() => this.takeDown());
        return true;
      case 'p':
      case 'P':
        this.d.call('projector_show', {}).catch((e: unknown) => this.d.errorNotice(String(e)));
        return true;
      case 'h':
      case 'H':
        this.toggleHold();
        return true;
      case 'ArrowRight':
      case 'PageDown': {
        const nav = this.serviceNavigation;
        if (nav) nav.next();
        else void run(() => this.live.nextVerse());
        return true;
      }
      case 'ArrowLeft':
      case 'PageUp': {
        const nav = this.serviceNavigation;
        if (nav) nav.previous();
        else void run(() => this.live.previousVerse());
        return true;
      }
      case 'Enter':
        return this.live.showFirstPending();
      default:
        return false;
    }
  }
}
