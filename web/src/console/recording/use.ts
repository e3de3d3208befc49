import { storeKey, useOwnStore } from '../context';
import type { RecordingFlow } from './store';

export const recordingStore = storeKey<RecordingFlow>('recording');

export const useRecording = (): RecordingFlow => useOwnStore(recordingStore);
