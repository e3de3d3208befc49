// A small store outside React: one value, replaced (never changed in place) and announced to its
// readers. Components read a slice through useStore, so they re-render only when that slice changes.
import { useRef, useSyncExternalStore } from 'react';

export class Store<T> {
  private value: T;
  private readonly readers = new Set<() => void>();

  constructor(initial: T) {
    this.value = initial;
  }

  get = (): T => this.value;

  set(next: T): void {
    if (Object.is(next, this.value)) return;
    this.value = next;
    for (const r of Array.from(this.readers)) r();
  }

  // Replaces the named fields; nothing is announced when none of them changes.
  update(patch: Partial<T>): void {
    const cur = this.value as Record<string, unknown>;
    const changed = Object.entries(patch).some(([k, v]) => !Object.is(cur[k], v));
    if (changed) this.set({ ...this.value, ...patch });
  }

  subscribe = (reader: () => void): (() => void) => {
    this.readers.add(reader);
    return () => {
      this.readers.delete(reader);
    };
  };
}

// The slice `select` picks from the store's value. The slice is computed again only when the value
// changes, and a slice equal to the last one (Object.is, or `equal` for a slice made new each time,
// such as a list picked out of the value) re-renders nothing.
export function useStore<T, S>(
  store: Store<T>,
  select: (value: T) => S,
  equal: (a: S, b: S) => boolean = Object.is,
): S {
  const last = useRef<{ value: T; slice: S } | null>(null);
  const read = () => {
    const value = store.get();
    const seen = last.current;
    if (seen && Object.is(seen.value, value)) return seen.slice;
    const slice = select(value);
    last.current = { value, slice: seen && equal(seen.slice, slice) ? seen.slice : slice };
    return last.current.slice;
  };
  return useSyncExternalStore(store.subscribe, read, read);
}
