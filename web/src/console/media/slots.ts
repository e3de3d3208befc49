// The Service page's side of the Media page: it owns the open service and the song library, and
// registers these hooks while the console runs. Without them (no Service page yet) nothing can be
// added to a service and no song reaches a library.
import type { Song } from '../../lib/songs';
import { Store, useStore } from '../../state/store';

interface ServiceAgendaItem {
  id: string;
  kind: 'video' | 'audio';
  title: string;
  mediaId: string;
}

interface ServiceHooks {
  // The open service's name, or null with none open.
  openServiceName(): string | null;
  // Appends an item to the open service.
  addToService(item: ServiceAgendaItem): void;
  // Appends songs to the song library, skipping a song whose `source` is already a library
  // song's; answers how many were added.
  addSongs(songs: Song[]): number;
  // The `source` of every library song.
  songSources(): ReadonlySet<string>;
}

interface Slot {
  hooks: ServiceHooks | null;
  // Counts library changes, so the catalog's badges are drawn again.
  version: number;
}

export const serviceSlot = new Store<Slot>({ hooks: null, version: 0 });

// The Service page registers its hooks; the returned function takes them away again.
export function registerServiceHooks(hooks: ServiceHooks): () => void {
  serviceSlot.set({ hooks, version: serviceSlot.get().version + 1 });
  return () => {
    if (serviceSlot.get().hooks === hooks) serviceSlot.set({ hooks: null, version: serviceSlot.get().version + 1 });
  };
}

// The song library changed (the Service page calls this).
export function songLibraryChanged(): void {
  serviceSlot.update({ version: serviceSlot.get().version + 1 });
}

export function useSongSources(): ReadonlySet<string> {
  useStore(serviceSlot, (s) => s.version);
  return serviceSlot.get().hooks?.songSources() ?? new Set();
}
