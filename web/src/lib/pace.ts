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

/**
 * Work written as a generator that yields between its steps, run to its end: `paced` hands the page
 * back between steps as `pace` decides, `unpaced` runs it at once (for work the operator is waiting
 * on, such as saving an edited song).
 */
export async function paced<T>(steps: Generator<unknown, T>, pace: Pace): Promise<T> {
  for (;;) {
    const r = steps.next();
    if (r.done) return r.value;
    await pace();
  }
}

export function unpaced<T>(steps: Generator<unknown, T>): T {
  for (;;) {
    const r = steps.next();
    if (r.done) return r.value;
  }
}
