// The Service page's neighbours that other pages own: the room audio player and the look with an
// item's own background (the Media and Look pages), listening with its recording (the notes
// flow), and the first-run setup. Each is a typed slot the owner fills through `register`; the
// stand-ins below do the least that keeps the service running until the owner is in.
import type { MediaItem } from '../../bridge';
import type { ItemBackground } from '../../lib/service/library';

export interface RoomAudio {
  play(item: MediaItem, loop: boolean): void;
  fadeOut(seconds: number): void;
  stop(): void;
  current(): MediaItem | null;
}

// The look's override while an item is live: its own background over the Look page's look (null
// for none). The owner merges it and sends the output its look.
export type LookOverride = (bg: ItemBackground | null) => void;

export interface RecordingStarted {
  dir: string;
  // When this console started it (milliseconds since the epoch).
  at: number;
}

export interface Listening {
  // A recording runs (listening is on).
  running(): boolean;
  // The recording this console started last, with its folder.
  lastStarted(): RecordingStarted | null;
  // Listening that continues that folder.
  continueRecording(dir: string): Promise<void>;
  // The Listen action (it may ask whether to continue the last recording).
  listen(): Promise<void>;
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

export const CONTINUE_WINDOW_MS = 6 * 60 * 60 * 1000;

// Whether entering the sermon continues the recording this console started (it has a folder and
// began less than six hours ago) rather than running the Listen action.
export function recordingToContinue(last: RecordingStarted | null, now: number): string | null {
  if (!last || !last.dir) return null;
  const age = now - last.at;
  return age >= 0 && age < CONTINUE_WINDOW_MS ? last.dir : null;
}
