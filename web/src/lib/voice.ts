// Voice control and the reading follow: the wake word's commands, spoken navigation, a translation
// named aloud, spoken corrections and the slide-by-slide follow of a long reading. Plain
// TypeScript over an injected clock, command caller and the live screen's operations, so the
// console and the tests run the same code.
import type { Caller, TranslationMeta, VerseHit } from '../bridge';
import { followTokens, slideRead } from './follow';
import {
  NEXT_ALONE,
  NEXT_PHRASES,
  PREVIOUS_PHRASES,
  SHOW_AGAIN_PHRASES,
  clearPhrase,
  commandPhrase,
  findSpokenTranslation,
  mapTranslation,
  namesBook,
  namesNumber,
  notInstalledText,
  standsAlone,
  wholeNumber,
} from './spoken';
import { normalise } from './text';
import type { VersesMode } from './verseGrouping';
import { findWakeWord } from './wakeWord';

const NAV_SPACING_MS = 1_200;
const SHOW_AGAIN_SPACING_MS = 2_000;
const TRANSLATION_SPACING_MS = 1_500;
const CORRECTION_WINDOW_MS = 30_000;

type VoiceCaller = Caller<'lookup_live' | 'verse_at' | 'verse_range'>;

interface FollowSet {
  slides: VerseHit[];
  idx: number;
}

// The live screen as voice control sees it (the Live engine and its screen).
export interface VoiceTarget {
  hold(): boolean;
  verse(): VerseHit | null;
  verseAt(): number;
  slideKind(): string | null;
  follow(): FollowSet | null;
  setFollow(f: FollowSet | null): void;
  setWakeTakeDownSeg(seg: number): void;
  forgetTakenDown(label: string): void;
  showHit(hit: VerseHit, trigger: string): Promise<void>;
  // A verse from a lookup still on its way, in the screen's turn taken now (see LiveEngine).
  showWhenFound(
    answer: Promise<VerseHit | null>,
    trigger: string,
    accept?: (hit: VerseHit) => boolean,
  ): Promise<boolean>;
  showFollowSlide(idx: number): Promise<void>;
  takeDown(): Promise<void>;
  clearScreen(): Promise<void>;
  toggleScreen(kind: 'blank' | 'logo'): Promise<void>;
  jumpTo(chapter: number, verse: number): Promise<void>;
  nextVerse(): Promise<void>;
  previousVerse(): Promise<void>;
}

interface VoiceDeps {
  call: VoiceCaller;
  now: () => number;
  target: VoiceTarget;
  translations: () => TranslationMeta[];
  liveTranslation: () => string;
  setLiveTranslation: (id: string) => void;
  versesPerSlide: () => VersesMode;
  groupHits: (hits: VerseHit[], mode: VersesMode) => VerseHit[];
  // `holds`: the text describes how things stand, and goes once that no longer holds.
  setStatus: (text: string, holds?: () => boolean) => void;
  // The page's developer console, and where a failed screen operation is reported.
  devLog: (message: string, error: unknown) => void;
}

interface HeardWords {
  words: string[];
  skipSeg: number;
  skipCount: number;
}

const isCommandStart = (c: string, words: string) => new RegExp(`^(?:${words})(?![a-z0-9])`).test(c);

const VERBS = 'jump|go|skip|turn|move';
const CHAPTER_JUMP = new RegExp(`(?<![a-z0-9])(?:${VERBS})(?: back)? to chapter (.+)$`);
const VERSE_JUMP = new RegExp(`(?<![a-z0-9])(?:${VERBS}|fast forward)(?: back)? to (?:verse|vs|v) (.+)$`);
const VERSE_WORDS = new Set(['verse', 'vs', 'v', 'versus']);

export class VoiceControl {
  navAt = 0;
  translationAt = 0;
  heard: HeardWords = { words: [], skipSeg: -1, skipCount: 0 };
  advancing = false;

  constructor(private readonly d: VoiceDeps) {}

  private get t(): VoiceTarget {
    return this.d.target;
  }

  private run(op: Promise<void>): void {
    op.catch((e: unknown) => this.d.devLog('voice command failed', e));
  }

  // --- the hooks the Live engine calls ------------------------------------------------------------

  findWakeWord(text: string): string | null {
    return findWakeWord(text);
  }

  isClearPhrase(normalised: string): boolean {
    return clearPhrase(normalised, false);
  }

  followTokens(text: string): string[] {
    return followTokens(text);
  }

  resetHeard(skipSeg: number, skipCount: number): void {
    this.heard = { words: [], skipSeg, skipCount };
  }

  // --- the wake command ---------------------------------------------------------------------------

  wakeCommand(rest: string, seg: number): void {
    this.t.setWakeTakeDownSeg(seg);
    const c = normalise(rest);
    if (c === '') return this.run(this.t.takeDown());
    if (clearPhrase(c, true) || isCommandStart(c, 'clear|blank|off|down|logo')) return this.run(this.t.clearScreen());
    if (isCommandStart(c, 'black out|blackout')) return this.run(this.t.toggleScreen('blank'));
    if (isCommandStart(c, 'wrong|no|not that|undo|back')) return this.run(this.t.takeDown());
    // A command after the wake word is never held back by the spacing of spoken navigation.
    this.navAt = 0;
    if (this.navigate(rest, true)) return;
    this.run(this.wakeLookup(rest));
  }

  // The verse named after the wake word takes its turn on the screen when it is heard: a command
  // heard after it ("ORV clear") is never overtaken by its answer.
  private async wakeLookup(rest: string): Promise<void> {
    const hit = this.d.call('lookup_live', { input: rest, translation: this.d.liveTranslation(), commit: true }).then(
      (hits) => hits.find((h) => h.reference?.verse != null) ?? null,
      () => null,
    );
    const shown = await this.t.showWhenFound(hit, '', (h) => {
      this.t.forgetTakenDown(h.label);
      this.t.setFollow(null);
      return true;
    });
    if (!shown) await this.t.takeDown();
  }

  // --- spoken navigation --------------------------------------------------------------------------

  voiceNavigation(text: string): boolean {
    return this.navigate(text, false);
  }

  private spaced(action: () => Promise<void>, gap = NAV_SPACING_MS): true {
    const now = this.d.now();
    if (now - this.navAt < gap) return true;
    this.navAt = now;
    this.run(action());
    return true;
  }

  // `afterWake`: the speaker said the wake word first, so the words are a command wherever the
  // phrase stands. Otherwise a phrase counts only with nothing but command words around it.
  private navigate(text: string, afterWake: boolean): boolean {
    const y = normalise(text);
    const v = this.t.verse();
    const ref = v?.reference ?? null;
    const book = namesBook(y);
    // The words before a jump's verb: "ok go to verse 21" is a command, "we go to verse 21" is not.
    const lead = (m: RegExpExecArray) => afterWake || standsAlone(y.slice(0, m.index), { start: 0, end: 0 });

    const cj = CHAPTER_JUMP.exec(y);
    if (cj && ref && !book && lead(cj)) {
      const ws = cj[1].split(' ');
      const at = ws.findIndex((w) => VERSE_WORDS.has(w));
      const chapter = wholeNumber(at < 0 ? ws : ws.slice(0, at));
      const verse = at < 0 ? 1 : wholeNumber(ws.slice(at + 1));
      if (chapter !== null && verse !== null) return this.spaced(() => this.t.jumpTo(chapter, verse));
    }
    const vj = VERSE_JUMP.exec(y);
    // A line that names a book ("go to verse 28 in Romans 8") is a reference, not a jump.
    if (vj && ref && !book && lead(vj)) {
      const verse = wholeNumber(vj[1].split(' '));
      if (verse !== null) return this.spaced(() => this.t.jumpTo(ref.chapter, verse));
    }
    if (ref && !book) {
      if (commandPhrase(y, /(?<![a-z0-9])(?:next|following) chapter(?![a-z0-9])/, afterWake))
        return this.spaced(() => this.t.jumpTo(ref.chapter + 1, 1));
      if (commandPhrase(y, /(?<![a-z0-9])(?:previous|last) chapter(?![a-z0-9])/, afterWake))
        return this.spaced(() => this.t.jumpTo(Math.max(1, ref.chapter - 1), 1));
    }
    const switched = this.spokenTranslation(text);
    // After the wake word a translation's name is the whole command: nothing is looked up.
    if (switched && afterWake) return true;
    if (!namesNumber(y)) {
      if (NEXT_ALONE.test(y) || commandPhrase(y, NEXT_PHRASES, afterWake)) return this.spaced(() => this.t.nextVerse());
      if (commandPhrase(y, PREVIOUS_PHRASES, afterWake)) return this.spaced(() => this.t.previousVerse());
      if (commandPhrase(y, SHOW_AGAIN_PHRASES, afterWake))
        return this.spaced(() => this.showAgain(), SHOW_AGAIN_SPACING_MS);
    }
    return false;
  }

  private async showAgain(): Promise<void> {
    const v = this.t.verse();
    if (!v) return;
    await this.t.showHit(v, '');
    this.d.setStatus(`Re-showing ${v.label}`);
  }

  // --- a translation named aloud ------------------------------------------------------------------

  // True when a translation's name was heard and acted on (switched, already live or not installed).
  private spokenTranslation(text: string): boolean {
    const row = findSpokenTranslation(text);
    if (!row) return false;
    const now = this.d.now();
    if (now - this.translationAt < TRANSLATION_SPACING_MS) return false;
    this.translationAt = now;
    const installed = mapTranslation(row, this.d.translations());
    if (!installed) {
      this.d.setStatus(notInstalledText(row));
      return true;
    }
    if (installed.id !== this.d.liveTranslation()) this.run(this.switchTranslation(installed));
    return true;
  }

  async switchTranslation(to: TranslationMeta): Promise<void> {
    this.d.setLiveTranslation(to.id);
    this.d.setStatus(`Translation: ${to.name}`, () => this.d.liveTranslation() === to.id);
    const follow = this.t.follow();
    const verse = this.t.verse();
    const kind = this.t.slideKind();
    // A verse or reading shown while the lookups run is left alone, and so is a blackout or the
    // logo put up meanwhile.
    const unchanged = () => this.t.follow() === follow && this.t.verse() === verse && this.t.slideKind() === kind;
    const first = follow?.slides[0]?.reference;
    const last = follow?.slides[follow.slides.length - 1]?.reference;
    if (follow && first?.verse != null && last?.verse != null) {
      const hits = await this.d.call('verse_range', {
        book: first.book,
        chapter: first.chapter,
        from: first.verse,
        to: last.end_verse ?? last.verse,
        translation: to.id,
      });
      if (!unchanged()) return;
      const slides = this.d.groupHits(hits, this.d.versesPerSlide());
      if (slides.length === 0) return;
      const idx = Math.min(follow.idx, slides.length - 1);
      this.t.setFollow({ slides, idx });
      await this.t.showFollowSlide(idx);
      return;
    }
    const r = verse?.reference;
    if (!r) return;
    const hit = await this.d.call('verse_at', {
      book: r.book,
      chapter: r.chapter,
      verse: r.verse ?? 1,
      translation: to.id,
    });
    // Decided in the verse's own turn on the screen, after whatever was started meanwhile (a
    // blackout pressed while the lookup ran is on the wall by then).
    if (!hit) return;
    await this.t.showWhenFound(Promise.resolve(hit), '', () => {
      if (!unchanged()) return false;
      this.t.setFollow(null);
      return true;
    });
  }

  // --- spoken corrections -------------------------------------------------------------------------

  voiceCorrection(text: string): boolean {
    const v = this.t.verse();
    const ref = v?.reference;
    if (!v || !ref || this.d.now() - this.t.verseAt() > CORRECTION_WINDOW_MS) return false;
    const y = normalise(text);
    // "Actually, Romans 8 verse 28" names its book: a reference for the live lookup, not a
    // correction of the verse on screen.
    if (namesBook(y)) return false;
    const found = [...y.matchAll(/(chapter|verse) ([0-9]{1,3})(?![0-9])/g)];
    if (found.length === 0) return false;
    const cue = /sorry|correction|i mean|actually|rather|excuse me|oops|not chapter|not verse|my bad/.test(
      text.toLowerCase(),
    );
    const others = y
      .replace(/(chapter|verse) ([0-9]{1,3})(?![0-9])/g, ' ')
      .trim()
      .split(' ')
      .filter((w) => !DROPPED.has(w));
    // "verse 18" alone leaves one empty piece: without a cue it is no correction.
    if (!cue && others.length > 0) return false;
    const lastOf = (kind: string) => {
      const m = found.filter((f) => f[1] === kind).pop();
      return m ? Number(m[2]) : null;
    };
    const chapter = lastOf('chapter') ?? ref.chapter;
    const verse = lastOf('verse') ?? ref.verse ?? 1;
    const corrected = this.d.call('verse_at', {
      book: ref.book,
      chapter,
      verse,
      translation: this.d.liveTranslation(),
    });
    // The corrected verse takes its turn on the screen now, so a key pressed after the words acts
    // after it.
    this.run(
      this.t
        .showWhenFound(
          corrected.then((hit) => {
            if (!hit) this.d.setStatus('That correction is out of range.');
            return hit;
          }),
          '',
          () => {
            this.t.setFollow(null);
            return true;
          },
        )
        .then(async (shown) => {
          const hit = await corrected;
          if (shown && hit) this.d.setStatus(`Corrected to ${hit.label}`);
        }),
    );
    return true;
  }

  // --- the reading follow -------------------------------------------------------------------------

  followFinal(text: string, seg: number): void {
    let tokens = followTokens(text);
    if (seg === this.heard.skipSeg) {
      tokens = tokens.slice(this.heard.skipCount);
      this.heard.skipSeg = -1;
    }
    // Without a followed reading the words count for nothing (the next reading starts afresh with
    // its first slide), so they are not kept: a long service would only pile them up.
    if (this.t.follow()) this.heard.words.push(...tokens);
    this.followStep(null, seg);
  }

  followStep(partial: string | null, seg: number): void {
    const f = this.t.follow();
    if (this.t.hold() || !f || this.advancing || f.idx >= f.slides.length - 1) return;
    let tokens = partial === null ? [] : followTokens(partial);
    if (seg === this.heard.skipSeg) tokens = tokens.slice(this.heard.skipCount);
    const heard = new Set([...this.heard.words, ...tokens]);
    if (!slideRead(heard, f.slides[f.idx].text, f.slides[f.idx + 1]?.text ?? null)) return;
    this.advancing = true;
    // A "next verse" said as the reading moves on must not move it a second time.
    this.navAt = this.d.now();
    const to = f.idx + 1;
    this.t
      .showFollowSlide(to)
      .then(() => {
        const now = this.t.follow();
        if (!now) return;
        const at = now.idx;
        // Said while the reading stands at this slide.
        this.d.setStatus(`Following the reading: ${now.slides[at].label} (${at + 1} of ${now.slides.length})`, () => {
          const f = this.t.follow();
          return f === now && f.idx === at;
        });
      })
      .catch((e: unknown) => this.d.devLog('reading follow failed', e))
      .finally(() => {
        this.advancing = false;
      });
  }
}

const DROPPED = new Set(
  'sorry correction i mean actually rather excuse me not it is was the and no oops its that said wait my bad a'.split(
    ' ',
  ),
);
