import { storeKey } from '../context';
import type { SetupState } from './store';

export const setupStore = storeKey<SetupState>('setup');
