import type { Store } from '../../state/store';
import { ownStore, storeKey } from '../context';
import { notify } from '../notices';
import { biblesApi, pickBible } from './api';
import { BiblesState } from './store';

export const biblesStore = storeKey<BiblesState>('bibles');
// The Live page's translation, which removing the translation in use falls back from.
export const biblesLiveTranslation = storeKey<Store<string>>('bibles.live-translation');

export const biblesRow = ownStore(biblesStore, (c) => {
  const live = () => c.store(biblesLiveTranslation);
  return new BiblesState({
    api: biblesApi(c.caller),
    pick: pickBible,
    setTranslations: (translations) => c.lists.update({ translations }),
    translations: () => c.lists.get().translations,
    live: { get: () => live().get(), set: (id) => live().set(id) },
    setStatus: (s, holds) => c.setStatus(s, holds),
    notice: notify,
  });
});

// This folder is the page "bibles" of the page table.
declare module '../pageIds' {
  interface PageRegistry {
    bibles: true;
  }
}
