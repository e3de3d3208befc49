// What an item does to the room's background audio when it goes live, in order.
import type { MediaItem } from '../../bridge';
import type { AgendaItem } from './library';

type AudioStep = { play: MediaItem; loop: boolean } | { fadeOut: number };

export const STOP = '__stop';

export function itemAudio(item: AgendaItem, media: readonly MediaItem[]): AudioStep[] {
  const steps: AudioStep[] = [];
  const find = (id: string | undefined) => (id ? media.find((m) => m.id === id) : undefined);
  if (item.kind === 'audio') {
    const m = find(item.mediaId);
    if (m) steps.push({ play: m, loop: item.bgLoop === true });
  } else if (item.kind === 'video' && item.bgAudioId === undefined) {
    steps.push({ fadeOut: 2 });
  }
  if (item.bgAudioId === STOP) steps.push({ fadeOut: 3 });
  else if (item.bgAudioId !== undefined) {
    const m = find(item.bgAudioId);
    if (m) steps.push({ play: m, loop: item.kind === 'audio' ? item.bgLoop === true : item.bgLoop !== false });
  }
  return steps;
}
