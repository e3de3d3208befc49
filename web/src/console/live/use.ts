// The Live page's store and the hooks over it.
import { useStore } from '../../state/store';
import { storeKey, useOwnStore } from '../context';
import type { LiveEngine } from './engine';
import type { LiveState } from './store';

export const liveStore = storeKey<LiveState>('live');

export function useLive(): LiveState {
  return useOwnStore(liveStore);
}

// The engine, re-rendering the caller after each coalesced change.
export function useLiveEngine(): LiveEngine {
  const live = useLive();
  useStore(live.version, (v) => v);
  return live.engine;
}

export function useLiveTranslation(): [string, (id: string) => void] {
  const live = useLive();
  return [useStore(live.translation, (t) => t), (id) => live.translation.set(id)];
}
