// Exporting the open order of service, importing one, and taking over an imported service's look.
import { mergeLook, type OutputTheme } from '../../slides/look';
import { currentAgenda } from '../../lib/service/library';
import {
  buildManifest,
  exportNotice,
  importNotice,
  mergeService,
  proposedName,
  readService,
  type ExportKind,
  type ReadService,
} from '../../lib/service/serviceFile';
import { mediaAddress, type ServiceCaller } from './api';
import type { ServiceState } from './store';

export interface FilesDeps {
  call: ServiceCaller;
  service: ServiceState;
  now: () => number;
  // The operator's saved look (never a live item's own background) and its setter.
  look: () => OutputTheme;
  setLook: (look: OutputTheme) => void;
  notices: {
    success(text: string, options?: { duration?: number; action?: { label: string; onClick: () => void } }): unknown;
    warning(text: string, options?: { duration?: number }): unknown;
    error(text: string): unknown;
  };
}

const errorText = (e: unknown) => (e instanceof Error ? e.message : String(e));

export async function exportService(d: FilesDeps, kind: ExportKind): Promise<void> {
  const lib = d.service.library.get();
  const agenda = currentAgenda(lib);
  if (!agenda) return;
  const path = await d.service.dialogs.saveService(kind, proposedName(agenda.name, kind));
  if (!path) return;
  const { manifest, media } = buildManifest(kind, agenda, lib, d.look(), d.now());
  // Only a background that is on this computer goes into a bundle; otherwise the notice says so.
  let sent: string[] = [];
  let leftOut: string | null = null;
  if (kind === 'bundle' && media.length) {
    try {
      await d.call('media_path', { rel: media[0] });
      sent = media;
    } catch (e) {
      leftOut = errorText(e);
    }
  }
  try {
    await d.call('export_service', {
      path,
      manifest: JSON.stringify(manifest),
      media: sent,
      bundle: kind === 'bundle',
    });
  } catch (e) {
    d.notices.error(`Export failed: ${errorText(e)}`);
    return;
  }
  let text = exportNotice(kind, manifest.songs.length, sent.length > 0);
  if (kind === 'bundle') {
    if (leftOut) text += ` The background was left out: ${leftOut}.`;
    const own = agenda.items.filter((i) => i.bg).map((i) => i.title);
    if (own.length) text += ` Left out the own backgrounds of: ${own.join(', ')}.`;
  }
  if (leftOut || (kind === 'bundle' && agenda.items.some((i) => i.bg))) d.notices.warning(text);
  else d.notices.success(text);
}

export async function importService(d: FilesDeps): Promise<void> {
  const path = await d.service.dialogs.openService();
  if (!path) return;
  let file: ReadService;
  try {
    file = readService(await d.call('import_service', { path }));
  } catch (e) {
    d.notices.error(`Import failed: ${errorText(e)}`);
    return;
  }
  const merged = mergeService(d.service.library.get(), file, d.now());
  d.service.setLibrary(merged.library);
  d.service.replaced();
  const notice = importNotice(file, merged.missing);
  if (notice.level === 'warning') d.notices.warning(notice.text);
  else if (file.theme)
    d.notices.success(notice.text, {
      duration: 12_000,
      action: { label: 'Use its look', onClick: () => void applyLook(d, file.theme!) },
    });
  else d.notices.success(notice.text);
}

export async function applyLook(d: FilesDeps, theme: NonNullable<ReadService['theme']>): Promise<void> {
  const look = mergeLook(theme) as OutputTheme & { bgMedia?: string };
  if (theme.bgMedia) {
    try {
      const address = await mediaAddress(d.call, theme.bgMedia);
      if (look.bgKind === 'video') look.video = address;
      else look.image = address;
    } catch (e) {
      d.notices.error(`${errorText(e)}. Keeping the current background.`);
      const cur = d.look();
      look.bgKind = cur.bgKind;
      look.image = cur.image;
      look.video = cur.video;
    }
  }
  delete look.bgMedia;
  d.setLook(look);
  d.notices.success('Applied the service’s look.');
}
