// The Live page's store and the hooks over it.
import { useStore } from '../../state/store';
import { ownStore, storeKey, useOwnStore } from '../context';
import type { LiveEngine } from './engine';
import type { NotesHooks, RecordingHooks } from './hooks';
import { LiveState } from './store';

export const liveStore = storeKey<LiveState>('live');

// What the Live page reaches of the sermon notes and the recording.
export interface LiveSlots {
  notes: NotesHooks;
  recording: RecordingHooks;
  // Whether a recording runs.
  recordingRuns(): boolean;
}
export const liveSlots = storeKey<LiveSlots>('live.slots');

export const liveRow = ownStore(liveStore, (c) => {
  const slots = c.store(liveSlots);
  return new LiveState({
    call: c.caller,
    now: c.now,
    screen: c.screen,
    translations: () => c.lists.get().translations,
    preferences: () => c.preferences.get(),
    model: () => c.listening.get().model,
    setStatus: (s, holds) => c.setStatus(s, holds),
    notes: slots.notes,
    recording: slots.recording,
    recordingRuns: () => slots.recordingRuns(),
    prefs: c.prefs,
  });
});

function useLive(): LiveState {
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

// This folder is the page "live" of the page table.
declare module '../pageIds' {
  interface PageRegistry {
    live: true;
  }
}
