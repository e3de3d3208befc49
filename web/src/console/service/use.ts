import { useCallback, useMemo } from 'react';
import { labelledTranslation } from '../../lib/bibles';
import { asShown, type ServiceSlide } from '../../lib/service/slides';
import { notify } from '../notices';
import { useConsole, useLists, usePreferences } from '../shell';
import { exportService, importService, type FilesDeps } from './files';
import type { ExportKind } from '../../lib/service/serviceFile';

export function useService() {
  return useConsole().service;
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

// The export and import menu's actions, bound to this console.
export function useFiles() {
  const c = useConsole();
  return useMemo(() => {
    const d: FilesDeps = {
      call: c.service.call,
      service: c.service,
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
