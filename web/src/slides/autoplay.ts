// The one function told when the web view refuses to start a background video (the output page
// asks the core to raise "orvane-play" then). One page, one handler: a new one replaces the old.
let handler: (() => void) | null = null;

export function setAutoplayBlockedHandler(fn: (() => void) | null | undefined): void {
  handler = fn ?? null;
}

export function reportAutoplayBlocked(): void {
  handler?.();
}

// Starts a player; a "NotAllowedError" refusal goes to the handler when `report` is set, every
// other refusal is dropped.
export function startPlayer(p: { play(): Promise<void> | void }, report: boolean): void {
  let r: Promise<void> | void;
  try {
    r = p.play();
  } catch {
    return;
  }
  if (r && typeof r.catch === 'function') {
    r.catch((e: unknown) => {
      if (report && (e as { name?: string } | null)?.name === 'NotAllowedError') reportAutoplayBlocked();
    });
  }
}

// Throttle for the handler: at most one call per `gap` ms.
export function throttled(fn: () => void, gap: number, now: () => number = () => Date.now()): () => void {
  let last = -Infinity;
  return () => {
    const t = now();
    if (t - last < gap) return;
    last = t;
    fn();
  };
}
