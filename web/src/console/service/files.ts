// Exporting the open order of service, importing one, and taking over an imported service's look.
import { mergeLook, type OutputTheme } from '../../slides/look';
import { itemsLeftOut, leftOutSentence, type ItemMedia } from '../../lib/service/itemMedia';
import { currentAgenda, type AgendaItem } from '../../lib/service/library';
import {
  buildManifest,
  exportNotice,
  importNotice,
  mediaReference,
  mergeService,
  proposedName,
  readService,
  type ExportKind,
  type ReadService,
} from '../../lib/service/serviceFile';
import { mediaAddress, type ServiceCaller } from './api';
import type { ServiceState } from './store';

interface NoticeOptions {
  duration?: number;
  action?: { label: string; onClick: () => void };
}

export interface FilesDeps {
  call: ServiceCaller;
  service: ServiceState;
  now: () => number;
  // The operator's saved look (never a live item's own background) and its setter.
  look: () => OutputTheme;
  setLook: (look: OutputTheme) => void;
  notices: {
    success(text: string, options?: NoticeOptions): unknown;
    warning(text: string, options?: NoticeOptions): unknown;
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
  let left: ItemMedia[] = [];
  if (kind === 'bundle') {
    if (leftOut) text += ` The background was left out: ${leftOut}.`;
    // A bundle carries the look's background only: an item's own background travels only when it
    // is that same file.
    left = itemsLeftOut(
      agenda.items,
      (item, k) => k !== 'own background' || !sent.includes(mediaReference(item.bg) ?? ''),
    );
    text += leftOutSentence(left);
  }
  if (leftOut || left.length) d.notices.warning(text);
  else d.notices.success(text);
}

// The imported items whose media are not on this computer: a video or audio file the media
// library does not hold, an own background whose file is not in the backgrounds folder.
async function missingMedia(d: FilesDeps, items: readonly AgendaItem[]): Promise<ItemMedia[]> {
  const media = new Set(d.service.media.get().map((m) => m.id));
  const here = new Map<string, boolean>();
  for (const item of items) {
    const rel = mediaReference(item.bg);
    if (!rel || here.has(rel)) continue;
    try {
      await d.call('media_path', { rel });
      here.set(rel, true);
    } catch {
      here.set(rel, false);
    }
  }
  return itemsLeftOut(items, (item, k) => {
    if (k === 'own background') {
      const rel = mediaReference(item.bg);
      return !rel || !here.get(rel);
    }
    const id = k === 'background audio' ? item.bgAudioId : item.mediaId;
    return !id || !media.has(id);
  });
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
  const notice = importNotice(file, merged.missing, await missingMedia(d, file.items));
  // The look is offered unless songs are missing (then the notice is about bringing them).
  const look = file.theme && !merged.missing.length ? file.theme : null;
  const offer = look
    ? { duration: 12_000, action: { label: 'Use its look', onClick: () => void applyLook(d, look) } }
    : undefined;
  if (notice.level === 'warning') d.notices.warning(notice.text, offer);
  else d.notices.success(notice.text, offer);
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
