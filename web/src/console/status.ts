// The status line's text and what it rests on. A text that describes how things stand (the
// screen blacked out, a translation loaded, a video on screen) comes with the condition it
// describes, and goes once that no longer holds: the line then shows the page's hint rather than
// a state gone by. A text that tells of something done or failed has no condition: it stays until
// the next text replaces it.

// True while the state a status text describes still holds.
export type StatusHolds = () => boolean;
export type SetStatus = (text: string, holds?: StatusHolds) => void;

interface Watched {
  subscribe(reader: () => void): () => void;
}

export class StatusText {
  private holds: StatusHolds | null = null;

  constructor(private readonly write: (text: string) => void) {}

  set(text: string, holds?: StatusHolds): void {
    this.holds = holds ?? null;
    this.write(text);
  }

  // Withdraws the text when the state it describes has gone.
  check(): void {
    const holds = this.holds;
    if (!holds || holds()) return;
    this.holds = null;
    this.write('');
  }

  // Checks again whenever one of the stores that states are read from changes.
  follow(stores: readonly Watched[]): () => void {
    const stops = stores.map((s) => s.subscribe(() => this.check()));
    return () => {
      for (const s of stops) s();
    };
  }
}
