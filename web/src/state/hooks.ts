// React's view of the event store: components read the latest payload or handle each message,
// and never subscribe to the bridge themselves.
import { useEffect, useLayoutEffect, useRef, useSyncExternalStore } from 'react';
import type { EventName, Events } from '../bridge';
import { events } from './events';

// The latest payload of the event (undefined before the first), re-rendering at most once a frame.
export function useLatest<E extends EventName>(event: E): Events[E] | undefined {
  const store = events().store(event);
  return useSyncExternalStore(store.subscribe, store.get, store.get);
}

// Calls the newest `handler` for every message of the event while the component is mounted.
export function useEvent<E extends EventName>(event: E, handler: (payload: Events[E]) => void): void {
  const current = useRef(handler);
  useLayoutEffect(() => {
    current.current = handler;
  });
  useEffect(() => events().on(event, (p) => current.current(p)), [event]);
}
