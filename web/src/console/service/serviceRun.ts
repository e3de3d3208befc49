// Running the service: the selected item, the live position (stored so that a restart soon after
// comes back to it), going live on a slide, stepping with → and ←, and what entering an item does
// to the room (its background, Hold, its audio, listening for the sermon). Apart from the library
// and the slides because it only reads them: nothing here changes the document.
import type { MediaItem } from '../../bridge';
import { itemAudio } from '../../lib/service/audio';
import { nothingToShow, nothingToShowNotice } from '../../lib/service/itemMedia';
import type { AgendaItem } from '../../lib/service/library';
import { nextPreview, positionToRestore, step, type LivePosition, type NextUp } from '../../lib/service/navigation';
import type { ServiceSlide, SlidesById } from '../../lib/service/slides';
import { KEYS } from '../../lib/storage';
import type { Store } from '../../state/store';
import { slideArgs } from '../screen';
import type { ServiceDeps, ServiceView } from './deps';
import type { ServiceHooks } from './hooks';

const SERMON_STATUS = 'Sermon: listening, verses go on screen as they are named.';

// What running reads of the library and the slides.
interface RunSource {
  items(): AgendaItem[];
  item(id: string | null): AgendaItem | undefined;
  agendaId(): string | null;
  media(): readonly MediaItem[];
  slides(): SlidesById;
  // The slides of an edit still being made, and the moment they are there.
  slidesPending(): boolean;
  slidesSettled(): Promise<void>;
}

type RunDeps = Pick<ServiceDeps, 'call' | 'screen' | 'showVerse' | 'prefs' | 'now' | 'setStatus' | 'notices'>;

export class ServiceRun {
  // A song double-clicked in the list: live once its slides are there.
  private liveWhenReady: string | null = null;

  constructor(
    private readonly d: RunDeps,
    private readonly view: Store<ServiceView>,
    private readonly source: RunSource,
    private readonly hooks: ServiceHooks,
  ) {}

  select(id: string | null): void {
    this.view.update({ selectedId: id });
  }

  private slidesOf(id: string): readonly ServiceSlide[] {
    return this.source.slides().get(id) ?? [];
  }

  private storePosition(p: LivePosition | null): void {
    const agendaId = this.source.agendaId();
    this.d.prefs.setJson(KEYS.livePosition, p && agendaId ? { ...p, agendaId, at: this.d.now() } : null);
  }

  // A new, copied or imported service starts with nothing live or selected.
  clearPosition(): void {
    this.view.update({ live: null, selectedId: null });
    this.storePosition(null);
  }

  // At start: a position of the current agenda stored less than three hours ago, with its item's
  // own background back (not its Hold or audio: the room may have moved on).
  restorePosition(): void {
    let stored: unknown = null;
    try {
      stored = JSON.parse(this.d.prefs.getText(KEYS.livePosition) ?? 'null');
    } catch {
      stored = null;
    }
    const p = positionToRestore(stored, this.source.agendaId(), this.source.items(), this.d.now());
    if (!p) return;
    this.view.update({ live: p, selectedId: p.itemId });
    this.hooks.look(this.source.item(p.itemId)?.bg ?? null);
  }

  nextPreview(): NextUp | null {
    const v = this.view.get();
    return nextPreview(this.source.items(), this.source.slides(), v.live, v.selectedId);
  }

  // The item goes live on its first slide as soon as it has slides.
  goLiveWhenReady(id: string): void {
    this.liveWhenReady = id;
    this.slidesPublished();
  }

  slidesPublished(): void {
    const id = this.liveWhenReady;
    if (id && this.source.slides().has(id)) {
      this.liveWhenReady = null;
      void this.goLive(id, 0);
    }
  }

  // Going live and stepping read the slides of the items as they are now: right after an edit (a
  // reference typed, a text changed) they wait for its slides, never putting up those of the text
  // as it was a keystroke before. Otherwise nothing waits.
  async goLive(itemId: string, idx: number): Promise<void> {
    if (this.source.slidesPending()) await this.source.slidesSettled();
    const item = this.source.item(itemId);
    if (!item) return;
    const before = this.view.get().live;
    const entered = !before || before.itemId !== itemId ? this.enterItem(item) : null;
    const slide = this.slidesOf(itemId)[idx];
    const shown = slide ? (entered ? entered.then(() => this.showSlide(slide)) : this.showSlide(slide)) : null;
    // Live with nothing to show (a video whose file is not here, a song not in the library): the
    // wall keeps its slide, and the operator is told why rather than left to find out.
    const reason = slide || this.slidesOf(itemId).length ? null : nothingToShow(item, this.source.media());
    if (reason) this.d.notices.warning(nothingToShowNotice(item, reason));
    // The slide's command goes out before the page redraws the new position (a task later at
    // the most), so the wall does not wait for the console's own drawing.
    if (shown) await Promise.race([shown, new Promise((r) => setTimeout(r, 0))]);
    this.view.update({ live: { itemId, idx }, selectedId: itemId });
    this.storePosition({ itemId, idx });
    await entered;
    await shown;
  }

  async stepBy(dir: 1 | -1): Promise<void> {
    if (this.source.slidesPending()) await this.source.slidesSettled();
    const v = this.view.get();
    const to = step(this.source.items(), this.source.slides(), v.live, v.selectedId, dir);
    return to ? this.goLive(to.itemId, to.idx) : Promise.resolve();
  }

  async showSlide(slide: ServiceSlide): Promise<void> {
    if (slide.hit) return this.d.showVerse(slide.hit);
    const screen = this.d.screen;
    return screen.serial(async () => {
      const shown = await this.d.call('show_slide', slideArgs(slide));
      screen.otherSlideShown(shown);
    });
  }

  async enterItem(item: AgendaItem): Promise<void> {
    this.hooks.look(item.bg ?? null);
    this.itemAudio(item);
    const screen = this.d.screen;
    if (item.kind !== 'sermon') {
      screen.setHold(true);
      return;
    }
    screen.setHold(false);
    const l = this.hooks.listening;
    if (!l.running()) {
      try {
        await l.sermonItem();
      } catch (e) {
        this.d.setStatus(String(e));
        return;
      }
    }
    this.d.setStatus(SERMON_STATUS);
  }

  itemAudio(item: AgendaItem): void {
    const audio = this.hooks.audio;
    for (const s of itemAudio(item, this.source.media())) {
      if ('play' in s) audio.play(s.play, s.loop);
      else audio.fadeOut(s.fadeOut);
    }
  }

  // An edit of the live item's audio or media plays at once.
  edited(id: string, patch: Partial<AgendaItem>): void {
    if (this.view.get().live?.itemId !== id || !('bgAudioId' in patch || 'mediaId' in patch)) return;
    const item = this.source.item(id);
    if (item) this.itemAudio(item);
  }
}
