// The looping background: two players on one clip, the standby one faded in over 1 s starting
// 1 s before the active one ends, because a player's own looping shows a gap at the seam. Clips
// of 3 s or less are too short to cross-fade and simply restart.
//
// The incoming picture fades in over the outgoing player while that one stays fully opaque: two
// players fading opposite ways would both be at half opacity midway and let a quarter of what lies
// behind them show through. The outgoing one is hidden only once the incoming one covers it.
//
// Without GPU compositing a translucent video is the dearest thing the output window paints (a
// 1080p frame cost about twice an opaque one), so where a fader can draw (a canvas), the incoming
// player plays opaque beneath the outgoing one and the fader draws its frames over both at a
// rising alpha. Elsewhere the incoming player itself is raised above and fades in by opacity.
import { startPlayer } from './autoplay';

export interface LoopPlayer {
  paused: boolean;
  ended: boolean;
  currentTime: number;
  duration: number;
  play(): Promise<void> | void;
  pause(): void;
  style: { opacity: string; transition: string; zIndex: string };
}

export interface LoopTimers {
  every(ms: number, fn: () => void): () => void;
  after(ms: number, fn: () => void): () => void;
}

const browserTimers: LoopTimers = {
  every: (ms, fn) => {
    const id = setInterval(fn, ms);
    return () => clearInterval(id);
  },
  after: (ms, fn) => {
    const id = setTimeout(fn, ms);
    return () => clearTimeout(id);
  },
};

// Draws a player's picture over both players at an alpha rising from 0 to 1 over FADE_MS.
export interface LoopFader {
  // False when it cannot draw; the loop then fades the player itself.
  begin(p: LoopPlayer): boolean;
  end(): void;
}

const CHECK_MS = 100;
export const FADE_MS = 1000;
const SWAP_MS = 1050;
const SHORT_CLIP_S = 3;

export class BackgroundLoop {
  private active: 0 | 1 = 0;
  private fading = false;
  private stopTimer: () => void = () => undefined;
  private stopSwap: () => void = () => undefined;

  constructor(
    private readonly players: readonly [LoopPlayer, LoopPlayer],
    private readonly timers: LoopTimers = browserTimers,
    private readonly fader: LoopFader | null = null,
  ) {}

  get activeIndex(): 0 | 1 {
    return this.active;
  }

  get crossFading(): boolean {
    return this.fading;
  }

  start(): void {
    const [a, b] = this.players;
    a.style.opacity = '1';
    b.style.opacity = '0';
    a.style.zIndex = '0';
    b.style.zIndex = '1';
    b.pause();
    startPlayer(a, true);
    this.stopTimer = this.timers.every(CHECK_MS, () => this.check());
  }

  stop(): void {
    this.stopTimer();
    this.stopSwap();
    this.fader?.end();
    for (const p of this.players) p.pause();
  }

  check(): void {
    const cur = this.players[this.active];
    const next = this.players[1 - this.active];
    if (cur.paused && !this.fading) startPlayer(cur, true);
    const d = cur.duration;
    if (!this.fading && Number.isFinite(d) && d > SHORT_CLIP_S && cur.currentTime >= d - 1) {
      this.fading = true;
      // A seek flushes the decoder; the standby normally waits at 0 already (rewound when it
      // was swapped out), so it starts without one.
      if (next.currentTime !== 0) next.currentTime = 0;
      startPlayer(next, true);
      if (this.fader?.begin(next)) {
        cur.style.zIndex = '1';
        next.style.zIndex = '0';
        next.style.transition = 'none';
      } else {
        cur.style.zIndex = '0';
        next.style.zIndex = '1';
        next.style.transition = `opacity ${FADE_MS}ms linear`;
      }
      next.style.opacity = '1';
      this.stopSwap = this.timers.after(SWAP_MS, () => {
        cur.pause();
        cur.currentTime = 0;
        cur.style.transition = 'none';
        cur.style.opacity = '0';
        // Its fade is over by now; it stays opaque until it is hidden the same way.
        next.style.transition = 'none';
        this.fader?.end();
        this.active = (1 - this.active) as 0 | 1;
        this.fading = false;
      });
    } else if (cur.ended && !this.fading) {
      cur.currentTime = 0;
      startPlayer(cur, true);
    }
  }

  // "orvane-play": the core's way of starting players that the web view refused to autoplay.
  // The paused standby is started and stopped at once so that its later start is allowed too.
  replay(): void {
    const cur = this.players[this.active];
    const next = this.players[1 - this.active];
    startPlayer(cur, true);
    if (this.fading) {
      startPlayer(next, true);
    } else if (next.paused) {
      const r = (() => {
        try {
          return next.play();
        } catch {
          return undefined;
        }
      })();
      Promise.resolve(r).then(
        () => {
          if (!this.fading) next.pause();
        },
        () => undefined,
      );
    }
  }
}

// The part of a videoWidth x videoHeight picture that object-fit: cover shows in a width x height
// box, centred: [sx, sy, sw, sh] for drawImage.
export function coverSource(videoWidth: number, videoHeight: number, width: number, height: number): number[] {
  const scale = Math.max(width / videoWidth, height / videoHeight);
  const sw = width / scale;
  const sh = height / scale;
  return [(videoWidth - sw) / 2, (videoHeight - sh) / 2, sw, sh];
}
