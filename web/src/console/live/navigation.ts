// Verse navigation: → and ← (and their spoken forms) step through a followed reading's slides,
// else to the verse after or before the verse on screen; a spoken jump goes to a chapter and verse
// of its book. Each is one screen operation, looked up in the live translation.
import type { Caller } from '../../bridge';
import type { Screen } from '../screen';
import type { SetStatus } from '../status';
import type { LiveVerses } from './verses';

interface NavigationDeps {
  call: Caller<'verse_at'>;
  screen: Screen;
  verses: LiveVerses;
  liveTranslation: () => string;
  setStatus: SetStatus;
}

export class VerseNavigation {
  private readonly v: LiveVerses;

  constructor(private readonly d: NavigationDeps) {
    this.v = d.verses;
  }

  jumpTo(chapter: number, verse: number): Promise<void> {
    return this.d.screen.serial(async () => {
      const r = this.v.verse?.reference;
      if (!r) return;
      const hit = await this.d.call('verse_at', {
        book: r.book,
        chapter,
        verse,
        translation: this.d.liveTranslation(),
      });
      if (hit) {
        this.v.setFollow(null);
        await this.v.doShowHit(hit, null);
        // Names the verse on screen: it goes with it.
        this.d.setStatus(hit.label, this.d.screen.whileShown());
      } else {
        this.d.setStatus(`There is no ${verse > 1 ? `verse ${verse} in ` : ''}chapter ${chapter} there.`);
      }
    });
  }

  nextVerse(): Promise<void> {
    return this.d.screen.serial(async () => {
      const f = this.v.follow;
      if (f && f.idx < f.slides.length - 1) return this.v.doShowFollowSlide(f.idx + 1);
      if (!this.v.verse) return;
      const r = f ? f.slides[f.idx].reference : this.v.verse.reference;
      if (!r || r.verse == null) return;
      const hit = await this.d.call('verse_at', {
        book: r.book,
        chapter: r.chapter,
        verse: (r.end_verse ?? r.verse) + 1,
        translation: this.d.liveTranslation(),
      });
      if (!hit) return this.d.setStatus('End of chapter reached.');
      this.v.setFollow(null);
      await this.v.doShowHit(hit, null);
    });
  }

  previousVerse(): Promise<void> {
    return this.d.screen.serial(async () => {
      const f = this.v.follow;
      if (f && f.idx > 0) return this.v.doShowFollowSlide(f.idx - 1);
      const r = this.v.verse?.reference;
      if (!r || r.verse == null || r.verse <= 1) return;
      const hit = await this.d.call('verse_at', {
        book: r.book,
        chapter: r.chapter,
        verse: r.verse - 1,
        translation: this.d.liveTranslation(),
      });
      if (!hit) return;
      this.v.setFollow(null);
      await this.v.doShowHit(hit, null);
    });
  }
}
