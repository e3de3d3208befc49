// A video that says it plays while its time stands still has stalled inside the media engine:
// play, pause and seeking do not free it, a new player for the same file does. The output checks
// its video once a second and starts a new player where the old one stood after three still checks,
// at most three times for one slide, so a file that cannot play is not reloaded for ever.

export const STALL_CHECK_MS = 1000;
export const STALL_CHECKS = 3;
export const MAX_RESTARTS = 3;
// Progress smaller than this is a player reporting the same frame, not playing.
const MOVED = 0.01;

export interface StallState {
  last: number; // the time at the previous check (NaN before the first)
  still: number; // checks in a row without progress while it should play
  restarts: number; // new players started for this slide
}

export interface PlayerView {
  paused: boolean;
  ended: boolean;
  currentTime: number;
  shown: boolean; // the page is visible (a hidden page's video may rightly stand still)
}

// The first check only notes the time.
export const freshStall = (): StallState => ({ last: Number.NaN, still: 0, restarts: 0 });

export function stallStep(s: StallState, p: PlayerView): { state: StallState; restart: boolean } {
  const t = p.currentTime;
  const moved = !Number.isFinite(s.last) || Math.abs(t - s.last) > MOVED;
  if (p.paused || p.ended || !p.shown || !Number.isFinite(t) || moved)
    return { state: { ...s, last: t, still: 0 }, restart: false };
  const still = s.still + 1;
  if (still < STALL_CHECKS || s.restarts >= MAX_RESTARTS) return { state: { ...s, last: t, still }, restart: false };
  return { state: { last: t, still: 0, restarts: s.restarts + 1 }, restart: true };
}
