// The room audio player: one audio element for the life of the console, the bar at the bottom of
// the console, and what the Service page's audio items drive (play, fadeOut, stop, current).
// The operator's volume is the state's (and the stored one); a fade moves only the element's, so
// after a fade the next track plays at the volume the operator set.
import type { MediaItem } from '../../bridge';
import { fadeSteps, fadeVolume, FADE_STEP_MS, storedVolume } from '../../lib/media';
import { KEYS, type Prefs } from '../../lib/storage';
import { Store } from '../../state/store';

interface RoomPlayerState {
  item: MediaItem | null;
  playing: boolean;
  looping: boolean;
  elapsed: number;
  duration: number;
  volume: number;
  muted: boolean;
  fading: boolean;
}

// What the player needs of an audio element (HTMLAudioElement in the page, a fake in tests).
export interface AudioLike {
  src: string;
  loop: boolean;
  volume: number;
  readonly paused: boolean;
  currentTime: number;
  readonly duration: number;
  play(): Promise<void>;
  pause(): void;
  load(): void;
  removeAttribute(name: string): void;
  addEventListener(type: string, listener: () => void): void;
}

export interface Timers {
  setInterval(fn: () => void, ms: number): unknown;
  clearInterval(handle: unknown): void;
}

interface RoomAudioDeps {
  element: AudioLike;
  prefs: Prefs;
  address: (path: string) => string;
  // `holds`: the text describes how things stand, and goes once that no longer holds.
  setStatus: (text: string, holds?: () => boolean) => void;
  // The item would not start.
  failed?: (item: MediaItem) => void;
  timers?: Timers;
}

// The operations other pages use.
interface RoomAudioPlayer {
  play(item: MediaItem, options?: { loop?: boolean }): Promise<void>;
  fadeOut(seconds?: number): void;
  stop(): void;
  current(): MediaItem | null;
}

const realTimers: Timers = {
  setInterval: (fn, ms) => setInterval(fn, ms),
  clearInterval: (h) => clearInterval(h as ReturnType<typeof setInterval>),
};

export class RoomAudio implements RoomAudioPlayer {
  readonly state: Store<RoomPlayerState>;
  private readonly el: AudioLike;
  private readonly timers: Timers;
  private fade: unknown = null;

  constructor(private readonly d: RoomAudioDeps) {
    this.el = d.element;
    this.timers = d.timers ?? realTimers;
    this.state = new Store<RoomPlayerState>({
      item: null,
      playing: false,
      looping: false,
      elapsed: 0,
      duration: 0,
      volume: storedVolume(d.prefs.getText(KEYS.audioVolume)),
      muted: false,
      fading: false,
    });
    const el = this.el;
    el.addEventListener('timeupdate', () => this.state.update({ elapsed: el.currentTime || 0 }));
    const length = () => this.state.update({ duration: Number.isFinite(el.duration) ? el.duration : 0 });
    el.addEventListener('durationchange', length);
    el.addEventListener('loadedmetadata', length);
    el.addEventListener('play', () => this.state.update({ playing: true }));
    el.addEventListener('pause', () => this.state.update({ playing: false }));
    // A track that does not loop shows as paused at its end.
    el.addEventListener('ended', () => this.state.update({ playing: false }));
    this.applyVolume();
  }

  current(): MediaItem | null {
    return this.state.get().item;
  }

  async play(item: MediaItem, options: { loop?: boolean } = {}): Promise<void> {
    const s = this.state.get();
    if (s.item?.id === item.id && s.playing) {
      this.cancelFade();
      this.applyVolume();
      return;
    }
    this.cancelFade();
    const loop = options.loop === true;
    this.el.src = this.d.address(item.path);
    this.el.loop = loop;
    this.applyVolume();
    this.state.update({ item, looping: loop, elapsed: 0, duration: item.duration_s ?? 0 });
    try {
      await this.el.play();
      this.d.setStatus(`Playing ${item.title}`, () => this.state.get().item?.id === item.id);
    } catch (e) {
      this.state.update({ playing: false });
      this.d.setStatus(`Could not play ${item.title}: ${e instanceof Error ? e.message : String(e)}`);
      this.d.failed?.(item);
    }
  }

  fadeOut(seconds = 4): void {
    const s = this.state.get();
    if (!s.item || this.el.paused) {
      this.stop();
      return;
    }
    this.cancelFade();
    const v = this.el.volume;
    const steps = fadeSteps(seconds);
    let i = 0;
    this.state.update({ fading: true });
    this.fade = this.timers.setInterval(() => {
      i += 1;
      this.el.volume = fadeVolume(v, i, steps);
      if (i >= steps) this.stop();
    }, FADE_STEP_MS);
  }

  stop(): void {
    this.cancelFade();
    this.el.pause();
    this.el.removeAttribute('src');
    this.el.load();
    this.applyVolume();
    this.state.update({ item: null, playing: false, elapsed: 0, duration: 0 });
  }

  // The bar's play/pause: cancels a running fade and restores the volume.
  toggle(): void {
    this.cancelFade();
    this.applyVolume();
    if (!this.state.get().item) return;
    if (this.el.paused) void this.el.play().catch((e: unknown) => this.d.setStatus(`Could not play: ${String(e)}`));
    else this.el.pause();
  }

  seek(seconds: number): void {
    if (Number.isFinite(seconds)) this.el.currentTime = Math.max(0, seconds);
  }

  setLoop(loop: boolean): void {
    this.el.loop = loop;
    this.state.update({ looping: loop });
  }

  setMuted(muted: boolean): void {
    this.state.update({ muted });
    if (!this.fade) this.applyVolume();
  }

  // The operator's volume: stored at every change.
  setVolume(volume: number): void {
    const v = Math.min(1, Math.max(0, volume));
    this.state.update({ volume: v });
    this.d.prefs.setText(KEYS.audioVolume, String(v));
    if (!this.fade) this.applyVolume();
  }

  private applyVolume(): void {
    const s = this.state.get();
    this.el.volume = s.muted ? 0 : s.volume;
  }

  private cancelFade(): void {
    if (this.fade !== null) this.timers.clearInterval(this.fade);
    this.fade = null;
    if (this.state.get().fading) this.state.update({ fading: false });
  }
}

// The page's audio element, or one that plays nothing where there is no page (tests in node).
export function pageAudio(): AudioLike {
  if (typeof Audio !== 'undefined') {
    const a = new Audio();
    a.preload = 'auto';
    return a;
  }
  return {
    src: '',
    loop: false,
    volume: 1,
    paused: true,
    currentTime: 0,
    duration: NaN,
    play: () => Promise.reject(new Error('no audio here')),
    pause: () => undefined,
    load: () => undefined,
    removeAttribute: () => undefined,
    addEventListener: () => undefined,
  };
}
