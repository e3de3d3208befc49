// React's view of the event store: components read the latest payload, and never subscribe to
// the bridge themselves.
import { useSyncExternalStore } from 'react';
import type { EventName, Events } from '../bridge';
import { events } from './events';

// The latest payload of the event (undefined before the first), re-rendering at most once a frame.
export function useLatest<E extends EventName>(event: E): Events[E] | undefined {
  const store = events().store(event);
  return useSyncExternalStore(store.subscribe, store.get, store.get);
}
