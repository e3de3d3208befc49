// What the items of an order of service show or play from this computer's files: a video or
// audio item's file of the media library, an item's own background, its background audio. A
// bundle carries only the look's background, so these stay behind and the operator is told which
// at both ends; and an item that then has nothing to show says so when it goes live, instead of
// being marked live with the wall unchanged.
import type { MediaItem } from '../../bridge';
import type { AgendaItem } from './library';

type ItemMediaKind = 'video' | 'audio' | 'own background' | 'background audio';

export interface ItemMedia {
  title: string;
  kinds: ItemMediaKind[];
}

const STOP_AUDIO = '__stop';

// The media files an item uses, in the order they are named.
function mediaOfItem(item: AgendaItem): ItemMediaKind[] {
  const kinds: ItemMediaKind[] = [];
  if (item.kind === 'video' && item.mediaId) kinds.push('video');
  if (item.kind === 'audio' && item.mediaId) kinds.push('audio');
  if (item.bg) kinds.push('own background');
  if (item.kind !== 'audio' && item.bgAudioId && item.bgAudioId !== STOP_AUDIO) kinds.push('background audio');
  return kinds;
}

// The items with media of the kinds `left` says were left out (or are missing), in service order.
export function itemsLeftOut(
  items: readonly AgendaItem[],
  left: (item: AgendaItem, kind: ItemMediaKind) => boolean,
): ItemMedia[] {
  const out: ItemMedia[] = [];
  for (const item of items) {
    const kinds = mediaOfItem(item).filter((k) => left(item, k));
    if (kinds.length) out.push({ title: item.title, kinds });
  }
  return out;
}

// "Welcome film (video), psalm 23 (own background, background audio)".
function mediaList(items: readonly ItemMedia[]): string {
  return items.map((i) => `${i.title} (${i.kinds.join(', ')})`).join(', ');
}

// The export notice's sentence about what a bundle did not carry; empty when it carried all.
export function leftOutSentence(items: readonly ItemMedia[]): string {
  return items.length ? ` Left out the media of: ${mediaList(items)}.` : '';
}

// The import notice's sentence about what the imported items miss here; empty when nothing.
export function missingSentence(items: readonly ItemMedia[]): string {
  return items.length ? ` Media not on this computer: ${mediaList(items)}.` : '';
}

// Why an item that shows slides has none, for the operator when it goes live; null for an item
// that has slides or is not meant to show any (the sermon, an audio item).
export function nothingToShow(item: AgendaItem, media: readonly MediaItem[]): string | null {
  switch (item.kind) {
    case 'video':
      if (!item.mediaId) return 'no video is chosen for it';
      // A file the media list holds has its slide (or will, once the slides are made).
      return media.some((m) => m.id === item.mediaId) ? null : 'its video is not on this computer';
    case 'song':
      return 'its song is not in the library';
    case 'scripture':
      return item.reference?.trim() ? `no verses were found for “${item.reference}”` : 'no reading is chosen for it';
    default:
      return null;
  }
}

export function nothingToShowNotice(item: AgendaItem, reason: string): string {
  return `“${item.title}” has nothing to show: ${reason}. The screen keeps its slide.`;
}
