import { storeKey } from '../context';
import type { SermonStore } from './store';

export const sermonStore = storeKey<SermonStore>('sermon');
