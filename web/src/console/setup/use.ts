import { storeKey, useOwnStore } from '../context';
import type { SetupState } from './store';

export const setupStore = storeKey<SetupState>('setup');

export const useSetup = (): SetupState => useOwnStore(setupStore);
