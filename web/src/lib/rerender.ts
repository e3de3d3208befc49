// Speech-rate state lives outside React; its changes ask for a re-render here. The first request
// schedules one render 120 ms later and the requests until then ride along with it, so a burst of
// partial transcripts costs at most about eight renders a second.

const COALESCE_MS = 120;

type Timer = (fn: () => void, ms: number) => unknown;

export class RenderScheduler {
  private pending = false;
  private readonly renders = new Set<() => void>();

  constructor(private readonly timer: Timer = (fn, ms) => setTimeout(fn, ms)) {}

  // `render` is called once per coalesced request while subscribed.
  subscribe(render: () => void): () => void {
    this.renders.add(render);
    return () => {
      this.renders.delete(render);
    };
  }

  request = (): void => {
    if (this.pending) return;
    this.pending = true;
    this.timer(() => {
      this.pending = false;
      for (const r of Array.from(this.renders)) r();
    }, COALESCE_MS);
  };
}
