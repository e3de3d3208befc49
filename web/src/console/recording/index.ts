// What other pages use of the recording flow. The Service page's sermon item reads the recording
// record (a recording this console started less than 6 hours ago is continued without asking)
// and runs the sermon-item action; the Settings page shows the AI panel.
import { useStore } from '../../state/store';
import type { RecordingRecord } from '../../lib/recordingRules';
import type { Store } from '../../state/store';
import { useConsole } from '../context';
import type { Phase } from './store';
import { recordingStore } from './use';

export type { RecordingRecord } from '../../lib/recordingRules';
export { sermonItemFolder, SERMON_ITEM_CONTINUES_MS } from '../../lib/recordingRules';
export { AiPanel } from '../notes/AiPanel';
export type { Phase } from './store';

export interface SermonItemActions {
  // The recording this console started or continued, null before the first one.
  readonly record: Store<RecordingRecord | null>;
  // A sermon item went live: continue this console's recent recording, else act as Listen; does
  // nothing while a recording runs, starts or waits on the continue question.
  sermonItem(): Promise<void>;
}

export function useSermonItem(): SermonItemActions {
  return useConsole().store(recordingStore);
}

export function useRecordingRecord(): RecordingRecord | null {
  return useStore(useConsole().store(recordingStore).record, (r) => r);
}

export function useRecordingPhase(): Phase {
  return useStore(useConsole().store(recordingStore).view, (v) => v.phase);
}
