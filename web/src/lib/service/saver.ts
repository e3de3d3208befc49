// Saving the library: 400 ms after the last change, as one compact JSON text. A failed load turns
// saving off for the whole run, so a library the console could not read is never overwritten. A
// change still waiting can be written at once (the page going away, the window closing). The
// first save that works after a failed one says so, so that the failure is not left standing.
export const SAVE_DELAY_MS = 400;

interface SaverDeps {
  save: (json: string) => Promise<unknown>;
  failed: (error: string) => void;
  savedAgain?: () => void;
  setTimer: (fn: () => void, ms: number) => unknown;
  clearTimer: (handle: unknown) => void;
}

export class LibrarySaver {
  private enabled = false;
  private timer: unknown = null;
  private pending: (() => string) | null = null;
  private lastFailed = false;

  constructor(private readonly d: SaverDeps) {}

  // After a successful load only.
  enable(): void {
    this.enabled = true;
  }

  get saving(): boolean {
    return this.enabled;
  }

  get waiting(): boolean {
    return this.pending !== null;
  }

  // The document is read when the save happens, so only the last change is written.
  changed(text: () => string): void {
    if (!this.enabled) return;
    this.pending = text;
    if (this.timer !== null) this.d.clearTimer(this.timer);
    this.timer = this.d.setTimer(() => {
      this.timer = null;
      void this.flush();
    }, SAVE_DELAY_MS);
  }

  flush(): Promise<void> {
    if (this.timer !== null) {
      this.d.clearTimer(this.timer);
      this.timer = null;
    }
    const text = this.pending;
    this.pending = null;
    if (!text || !this.enabled) return Promise.resolve();
    return this.d.save(text()).then(
      () => {
        if (!this.lastFailed) return;
        this.lastFailed = false;
        this.d.savedAgain?.();
      },
      (e: unknown) => {
        this.lastFailed = true;
        this.d.failed(String(e));
      },
    );
  }
}
