// The core's events outside React. Each event is subscribed once per page, however many
// components read it; the latest payload is kept, and readers are told at most once per
// animation frame, so a page that hears "level" fifty times a second renders it once a frame.
// Events where every message counts (final transcripts, key presses) go to handlers one by one
// through the same single subscription.
import { listen, type EventName, type Events, type Unlisten, type EventMessage } from '../bridge';

export type Listen = <E extends EventName>(event: E, cb: (msg: EventMessage<Events[E]>) => void) => Promise<Unlisten>;
type Schedule = (flush: () => void) => void;

export interface LatestStore<T> {
  // The latest payload, undefined before the first one. The same value until the next flush.
  get(): T | undefined;
  // Called after a flush that changed the value; returns the unsubscribe.
  subscribe(onChange: () => void): () => void;
  // Resolves once the page is subscribed to the event (the shell delivers from then on).
  ready(): Promise<void>;
}

interface Channel {
  subscribed: Promise<void>;
  handlers: Set<(payload: unknown) => void>;
}

// A frame, or a short timer when frames stop (a covered or hidden page): the latest value still
// lands, and the next visible frame shows it.
const nextFrame: Schedule = (flush) => {
  let done = false;
  const once = () => {
    if (done) return;
    done = true;
    flush();
  };
  if (typeof requestAnimationFrame === 'function') requestAnimationFrame(once);
  setTimeout(once, 100);
};

export class EventStore {
  private readonly channels = new Map<EventName, Channel>();
  private readonly latest = new Map<EventName, LatestStore<unknown>>();
  private readonly keptStores = new Map<EventName, LatestStore<unknown>>();

  constructor(
    private readonly listenFn: Listen = listen,
    private readonly schedule: Schedule = nextFrame,
  ) {}

  private channel(event: EventName): Channel {
    let ch = this.channels.get(event);
    if (!ch) {
      const handlers = new Set<(payload: unknown) => void>();
      const subscribed = this.listenFn(event, (msg) => {
        for (const h of Array.from(handlers)) h(msg.payload);
      }).then(() => undefined);
      // A failed subscription (outside the shell) leaves the store empty rather than throwing
      // in every reader.
      subscribed.catch(() => undefined);
      ch = { subscribed, handlers };
      this.channels.set(event, ch);
    }
    return ch;
  }

  // Every message of the event, in order, to `handler`; returns the unsubscribe.
  on<E extends EventName>(event: E, handler: (payload: Events[E]) => void): () => void {
    const ch = this.channel(event);
    const h = handler as (payload: unknown) => void;
    ch.handlers.add(h);
    return () => {
      ch.handlers.delete(h);
    };
  }

  // The latest payload of the event, coalesced per frame.
  store<E extends EventName>(event: E): LatestStore<Events[E]> {
    return this.latestOf(event, this.latest);
  }

  // The latest payload of the event that `accept` takes, coalesced per frame: one it refuses
  // leaves the one before it. The first call for an event sets its rule.
  kept<E extends EventName>(event: E, accept: (payload: unknown) => boolean): LatestStore<Events[E]> {
    return this.latestOf(event, this.keptStores, accept);
  }

  private latestOf<E extends EventName>(
    event: E,
    stores: Map<EventName, LatestStore<unknown>>,
    accept?: (payload: unknown) => boolean,
  ): LatestStore<Events[E]> {
    const known = stores.get(event);
    if (known) return known as LatestStore<Events[E]>;
    const ch = this.channel(event);
    const readers = new Set<() => void>();
    let shown: Events[E] | undefined;
    let incoming: Events[E] | undefined;
    let pending = false;
    const flush = () => {
      pending = false;
      if (Object.is(shown, incoming)) return;
      shown = incoming;
      for (const r of Array.from(readers)) r();
    };
    ch.handlers.add((payload) => {
      if (accept && !accept(payload)) return;
      incoming = payload as Events[E];
      if (pending) return;
      pending = true;
      this.schedule(flush);
    });
    const store: LatestStore<Events[E]> = {
      get: () => shown,
      subscribe: (onChange) => {
        readers.add(onChange);
        return () => {
          readers.delete(onChange);
        };
      },
      ready: () => ch.subscribed,
    };
    stores.set(event, store as LatestStore<unknown>);
    return store;
  }
}

let pageStore: EventStore | undefined;

// The page's one store (created on first use, so a page that never reads events never subscribes).
export function events(): EventStore {
  pageStore ??= new EventStore();
  return pageStore;
}

// Tests start each case with a store over their own fake bridge.
export function resetEvents(store?: EventStore): void {
  pageStore = store;
}
