// The Service page's neighbours that other pages own: the room audio player and the look with an
// item's own background (the Media and Look pages), listening with its recording (the notes
// flow), and the first-run setup. Each is a typed slot the owner fills through `register`; the
// stand-ins below do the least that keeps the service running until the owner is in.
import type { MediaItem } from '../../bridge';
import type { ItemBackground } from '../../lib/service/library';

interface RoomAudio {
  play(item: MediaItem, loop: boolean): void;
  fadeOut(seconds: number): void;
  stop(): void;
  current(): MediaItem | null;
}

// The look's override while an item is live: its own background over the Look page's look (null
// for none). The owner merges it and sends the output its look.
type LookOverride = (bg: ItemBackground | null) => void;

interface Listening {
  // A recording runs (listening is on).
  running(): boolean;
  // A sermon item went live: the recording flow continues this console's recent recording, else
  // acts as Listen (see sermonItemFolder in lib/recordingRules.ts, the one rule for it).
  sermonItem(): Promise<void>;
}

export interface ServiceHooks {
  audio: RoomAudio;
  look: LookOverride;
  listening: Listening;
}

export const noAudio: RoomAudio = {
  play: () => undefined,
  fadeOut: () => undefined,
  stop: () => undefined,
  current: () => null,
};
