// The Media page's library store and the room audio player.
import { ownStore, storeKey } from '../context';
import { log, notify } from '../notices';
import type { RoomAudio } from './roomAudio';
import { MediaLibrary } from './store';

export const mediaStore = storeKey<MediaLibrary>('media');
// The room audio player, for the life of the console (the Service page plays through it too).
export const roomStore = storeKey<RoomAudio>('room');

export const mediaRow = ownStore(
  mediaStore,
  (c) => new MediaLibrary({ call: c.caller, prefs: c.prefs, notice: notify, log: (t) => log('error', t) }),
);

// This folder is the page "media" of the page table.
declare module '../pageIds' {
  interface PageRegistry {
    media: true;
  }
}
