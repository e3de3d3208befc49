// The Media page's rules: durations, the order of the items, card pictures, the choice of a
// preview stream and the room player's fade.
import type { MediaItem, YtPreview } from '../bridge';

/** "h:mm:ss" with an hour, else "m:ss"; nothing for a missing duration. */
export function formatDuration(s: number | null | undefined): string {
  if (typeof s !== 'number' || !Number.isFinite(s) || s < 0) return '';
  const t = Math.floor(s);
  const h = Math.floor(t / 3600);
  const m = Math.floor((t % 3600) / 60);
  const sec = String(t % 60).padStart(2, '0');
  return h > 0 ? `${h}:${String(m).padStart(2, '0')}:${sec}` : `${m}:${sec}`;
}

/** The items of a folder ("" for all), newest first. */
export function itemsOf(items: readonly MediaItem[], folder: string): MediaItem[] {
  return items.filter((i) => !folder || i.folder === folder).sort((a, b) => (b.added || 0) - (a.added || 0));
}

export function folderCounts(items: readonly MediaItem[]): Map<string, number> {
  const out = new Map<string, number>();
  for (const i of items) out.set(i.folder, (out.get(i.folder) ?? 0) + 1);
  return out;
}

/** The video service's thumbnail of a video id on the configured host. */
export function thumbnailUrl(host: string, id: string): string {
  return `https://${host}/vi/${encodeURIComponent(id)}/mqdefault.jpg`;
}

export interface PreviewSource {
  src: string;
  audio: string | null;
  // The pair to switch to when this source fails (only for a source without separate audio).
  fallback: { video: string; audio: string | null } | null;
}

/** Which stream a preview plays: HLS alone where the web view plays it, else video and audio. */
export function choosePreview(p: YtPreview, userAgent: string): PreviewSource | { error: string } {
  const fallback = p.video ? { video: p.video, audio: p.audio } : null;
  if (p.hls && !/windows/i.test(userAgent)) return { src: p.hls, audio: null, fallback };
  if (p.video) return { src: p.video, audio: p.audio, fallback: null };
  if (p.hls) return { src: p.hls, audio: null, fallback };
  return { error: "this computer cannot play YouTube's stream for this video." };
}

/** A refused command's text as the player shows it. */
export function reasonOf(e: unknown): string {
  const text = e instanceof Error ? e.message : String(e);
  return text.replace(/^Error: /, '');
}

export const FADE_STEP_MS = 50;

/** The number of 50 ms steps of a fade over `seconds`. */
export function fadeSteps(seconds: number): number {
  return Math.max(1, Math.round((Number.isFinite(seconds) ? seconds : 0) * 20));
}

/** The element's volume at step i of D, from V. */
export function fadeVolume(v: number, i: number, d: number): number {
  return Math.max(0, v * (1 - i / d));
}

/** A stored volume: a number from 0 to 1, else the default 0.8. */
export function storedVolume(text: string | null): number {
  if (text == null || text.trim() === '') return 0.8;
  const v = Number(text);
  return Number.isFinite(v) && v >= 0 && v <= 1 ? v : 0.8;
}

export type MediaSource = 'youtube' | 'veyra' | 'songbook';
export const MEDIA_SOURCES: readonly MediaSource[] = ['youtube', 'veyra', 'songbook'];

/** The folder a search result goes to: its own choice, the chosen folder, else general video. */
export function resultFolder(own: string | undefined, chosen: string): string {
  return own || chosen || 'general-video';
}

export function newAgendaId(): string {
  let s = '';
  for (let i = 0; i < 8; i++) s += '0123456789abcdefghijklmnopqrstuvwxyz'[Math.floor(Math.random() * 36)];
  return s;
}
