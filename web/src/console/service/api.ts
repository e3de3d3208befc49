// The Service page's calls to the core and the native dialogs.
import { assetUrl, open, save, type Caller, type CommandName } from '../../bridge';
import { EXTENSIONS, type ExportKind } from '../../lib/service/serviceFile';

export type ServiceCaller = Caller<CommandName>;

const EXPORT_TITLES: Record<ExportKind, string> = {
  local: 'Export for this computer',
  bundle: 'Export a bundle for another computer',
};

const FILTER_NAMES: Record<ExportKind, string> = { local: 'Orvane service', bundle: 'Orvane bundle' };

export interface Dialogs {
  saveService(kind: ExportKind, name: string): Promise<string | null>;
  openService(): Promise<string | null>;
}

export const nativeDialogs: Dialogs = {
  saveService: (kind, name) =>
    save({
      title: EXPORT_TITLES[kind],
      defaultPath: name,
      filters: [{ name: FILTER_NAMES[kind], extensions: [EXTENSIONS[kind]] }],
    }),
  openService: async () => {
    const chosen = await open({
      title: 'Import a service',
      multiple: false,
      filters: [{ name: 'Orvane service or bundle', extensions: [EXTENSIONS.local, EXTENSIONS.bundle] }],
    });
    return Array.isArray(chosen) ? (chosen[0] ?? null) : chosen;
  },
};

// The address a file of the data folder plays from in this run.
export async function mediaAddress(call: ServiceCaller, rel: string): Promise<string> {
  return assetUrl(await call('media_path', { rel }));
}
