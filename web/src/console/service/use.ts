import { useMemo } from 'react';
import { notify } from '../notices';
import { useConsole } from '../shell';
import { exportService, importService, type FilesDeps } from './files';
import type { ExportKind } from '../../lib/service/serviceFile';

export function useService() {
  return useConsole().service;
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
