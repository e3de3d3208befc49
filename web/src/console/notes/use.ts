import { storeKey, useOwnStore } from '../context';
import type { SermonStore } from './store';

export const sermonStore = storeKey<SermonStore>('sermon');

export const useSermon = (): SermonStore => useOwnStore(sermonStore);
