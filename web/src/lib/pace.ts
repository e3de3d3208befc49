// Long work in the page hands the page back between its steps, so the console keeps answering
// (clicks, keys, the screen's own calls) while a large file is read.

/** Awaited between steps: gives the page back once a slice of work has run. */
export type Pace = () => Promise<void>;

const SLICE_MS = 25;

export function pacer(sliceMs = SLICE_MS, now: () => number = () => performance.now()): Pace {
  let since = now();
  return async () => {
    if (now() - since < sliceMs) return;
    await new Promise<void>((resolve) => setTimeout(resolve, 0));
    since = now();
  };
}

/** For work that is small by construction, and for tests. */
export const noPause: Pace = async () => undefined;
