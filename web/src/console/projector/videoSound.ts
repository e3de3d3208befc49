// The console's copy of a video slide: the one player the room hears. Every picture of the video
// (the output window, the previews) is a muted follower kept in step by "video-sync" every 250 ms.
import { emit, type Slide } from '../../bridge';

export interface SoundPlayer {
  src: string;
  currentTime: number;
  paused: boolean;
  ended: boolean;
  play(): Promise<void> | void;
  pause(): void;
  load(): void;
  removeAttribute(name: string): void;
}

export interface SoundDeps {
  player: () => SoundPlayer;
  // `holds`: the text describes how things stand, and goes once that no longer holds.
  status: (text: string, holds?: () => boolean) => void;
  emitSync: (msg: { src: string; t: number; playing: boolean }) => void;
  every: (ms: number, fn: () => void) => () => void;
}

const SYNC_MS = 250;

function hiddenPlayer(): SoundPlayer {
  const v = document.createElement('video');
  v.playsInline = true;
  v.preload = 'auto';
  v.muted = false;
  v.style.display = 'none';
  v.setAttribute('data-role', 'video-sound');
  document.body.appendChild(v);
  return v;
}

export const browserSoundDeps = (status: SoundDeps['status']): SoundDeps => ({
  player: hiddenPlayer,
  status,
  emitSync: (msg) => void emit('video-sync', msg).catch(() => undefined),
  every: (ms, fn) => {
    const id = setInterval(fn, ms);
    return () => clearInterval(id);
  },
});

export class VideoSound {
  private el: SoundPlayer | null = null;
  private url = '';
  private stopTicker: (() => void) | null = null;

  constructor(private readonly deps: SoundDeps) {}

  private player(): SoundPlayer {
    this.el ??= this.deps.player();
    return this.el;
  }

  // The address the player plays ("" when it has none).
  get source(): string {
    return this.url;
  }

  play(url: string): Promise<void> {
    const p = this.player();
    if (this.url !== url) {
      this.url = url;
      p.src = url;
      p.currentTime = 0;
    }
    let started: Promise<void> | void;
    try {
      started = p.play();
    } catch (e) {
      started = Promise.reject(e);
    }
    return Promise.resolve(started).catch((e: unknown) => {
      const name = (e as { name?: string } | null)?.name;
      // Said of the video playing: it goes with it.
      this.deps.status(`Could not play the video's sound: ${name || String(e)}`, () => this.url === url);
    });
  }

  // The slide on screen changed: a video slide is played and followed, anything else silences
  // the player and ends the ticker.
  follow(slide: Slide | null | undefined): void {
    if (slide && slide.kind === 'video' && typeof slide.body === 'string' && slide.body) {
      if (this.url !== slide.body) void this.play(slide.body);
      this.stopTicker?.();
      const src = slide.body;
      this.stopTicker = this.deps.every(SYNC_MS, () => {
        const p = this.player();
        this.deps.emitSync({ src, t: p.currentTime, playing: !p.paused && !p.ended });
      });
      return;
    }
    this.stopTicker?.();
    this.stopTicker = null;
    if (this.url && this.el) {
      this.el.pause();
      this.el.removeAttribute('src');
      this.el.load();
    }
    this.url = '';
  }

  // The preview's controls while a video is on screen: they act on this player, and the pictures
  // follow it at the next sync.
  resume(): Promise<void> {
    return this.url ? this.play(this.url) : Promise.resolve();
  }

  pause(): void {
    if (this.url) this.el?.pause();
  }

  restart(): Promise<void> {
    if (!this.url) return Promise.resolve();
    this.player().currentTime = 0;
    return this.play(this.url);
  }

  dispose(): void {
    this.follow(null);
  }
}
