import { storeKey, useOwnStore } from '../context';
import type { BiblesState } from './store';

export const biblesStore = storeKey<BiblesState>('bibles');

export const useBibles = (): BiblesState => useOwnStore(biblesStore);
