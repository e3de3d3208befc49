import { storeKey } from '../context';
import type { RecordingFlow } from './store';

export const recordingStore = storeKey<RecordingFlow>('recording');
