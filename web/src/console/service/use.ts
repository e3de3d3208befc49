import { useCallback, useMemo } from 'react';
import { labelledTranslation } from '../../lib/bibles';
import type { Look } from '../../lib/lookEdit';
import type { AgendaItem } from '../../lib/service/library';
import { asShown, type ServiceSlide } from '../../lib/service/slides';
import { useStore, type Store } from '../../state/store';
import { log, notify } from '../notices';
import { ownStore, storeKey, useConsole, useLists, usePreferences, useOwnStore } from '../context';
import { ServiceState } from './store';
import { assetUrl, type VerseHit } from '../../bridge';
import { exportService, importService, type FilesDeps } from './files';
import type { ExportKind } from '../../lib/service/serviceFile';

export const serviceStore = storeKey<ServiceState>('service');
// What the Service page reaches of the Live page: its translation (readings are looked up in
// it) and showing a reading's verse the way Live shows one.
export interface ServiceSlots {
  liveTranslation: Store<string>;
  showVerse(hit: VerseHit): Promise<void>;
}
export const serviceSlots = storeKey<ServiceSlots>('service.slots');

export const serviceRow = ownStore(serviceStore, (c) => {
  const slots = () => c.store(serviceSlots);
  return new ServiceState({
    call: c.caller,
    screen: c.screen,
    showVerse: (hit) => slots().showVerse(hit),
    prefs: c.prefs,
    now: c.now,
    setStatus: (s) => c.setStatus(s),
    notices: notify,
    translations: () => c.lists.get().translations,
    liveTranslation: () => slots().liveTranslation.get(),
    versesPerSlide: () => c.preferences.get().versesPerSlide,
    address: assetUrl,
    log,
  });
});

export function useService(): ServiceState {
  return useOwnStore(serviceStore);
}

export function useLiveTranslationId(): string {
  return useStore(useOwnStore(serviceSlots).liveTranslation, (t) => t);
}

// A slide of an item as the output will draw it (a reading's translation as it will be named).
export function useAsShown(): (slide: ServiceSlide) => ServiceSlide {
  const pref = usePreferences((p) => p.translationLabel);
  const translations = useLists((l) => l.translations);
  return useCallback(
    (slide: ServiceSlide) => asShown(slide, (t) => labelledTranslation(t, translations, pref)),
    [translations, pref],
  );
}

// The look an item's slides are drawn in on the output: the live item's go out in the look in
// force (its background as it was when entered), any other item's in the look that entering it
// puts in force (its own background, else the saved look; a file that is gone is not drawn).
// The same object while none of that changes.
export function useItemLook(item: AgendaItem | null | undefined): Look {
  const c = useConsole();
  const state = useStore(c.look.state, (l) => l);
  const liveId = useStore(c.store(serviceStore).view, (v) => v.live?.itemId ?? null);
  const live = item != null && item.id === liveId;
  const bg = item?.bg;
  return useMemo(() => (live ? state.effective : c.look.lookFor(bg ?? null)), [c.look, state, live, bg]);
}

// The export and import menu's actions, bound to this console.
export function useFiles() {
  const c = useConsole();
  return useMemo(() => {
    const d: FilesDeps = {
      call: c.store(serviceStore).call,
      service: c.store(serviceStore),
      now: c.now,
      look: () => c.look.saved(),
      setLook: (look) => c.setLook(look),
      notices: notify,
    };
    return {
      exportService: (kind: ExportKind) => exportService(d, kind),
      importService: () => importService(d),
    };
  }, [c]);
}

// This folder is the page "service" of the page table.
declare module '../pageIds' {
  interface PageRegistry {
    service: true;
  }
}
