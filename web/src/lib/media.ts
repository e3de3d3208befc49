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

/** The file types the media library takes (the core's rule; the open dialog filters by it too). */
export const AUDIO_VIDEO = ['mp3', 'm4a', 'aac', 'wav', 'ogg', 'opus', 'flac', 'mp4', 'm4v', 'mov', 'webm'];

function fileName(path: string): string {
  return path.slice(path.lastIndexOf('/') + 1);
}

// The extension as the core reads it: after the last dot of the name, none when its only dot
// starts the name.
function extensionOf(name: string): string {
  const dot = name.lastIndexOf('.');
  return dot > 0 ? name.slice(dot + 1).toLowerCase() : '';
}

function stemOf(name: string): string {
  const dot = name.lastIndexOf('.');
  return dot > 0 ? name.slice(0, dot) : name;
}

function quoted(names: readonly string[]): string {
  const q = names.map((n) => `“${n}”`);
  return q.length <= 1 ? (q[0] ?? '') : `${q.slice(0, -1).join(', ')} and ${q[q.length - 1]}`;
}

// Up to three names, else the count.
function namedOrCounted(names: readonly string[], noun: string): string {
  return names.length <= 3 ? quoted(names) : `${names.length} ${noun}s`;
}

interface ImportOutcome {
  // "success" when everything chosen came in, "warning" when some did, "error" when none did.
  level: 'success' | 'warning' | 'error';
  text: string;
  added: MediaItem[];
}

/**
 * What an import of `paths` into a folder did, told from the lists before and after it: the
 * core adds every file it takes and passes over the rest without a word, so a file whose type the
 * library does not take, or that is no longer where it was chosen, must be named here with why.
 */
export function importOutcome(
  paths: readonly string[],
  folder: string,
  label: string,
  before: readonly MediaItem[],
  after: readonly MediaItem[],
): ImportOutcome {
  const known = new Set(before.map((i) => i.id));
  const added = after.filter((i) => !known.has(i.id) && i.folder === folder);
  const wrongType: string[] = [];
  const taken: string[] = [];
  for (const p of paths) {
    const name = fileName(p);
    if (AUDIO_VIDEO.includes(extensionOf(name))) taken.push(name);
    else wrongType.push(name);
  }
  // Each new entry is titled with its file's stem: the chosen files that match none were not
  // found. An entry titled otherwise (a name the core had to mend) stands for one of those.
  const unclaimed = added.map((i) => i.title);
  const unmatched: string[] = [];
  for (const name of taken) {
    const at = unclaimed.indexOf(stemOf(name));
    if (at >= 0) unclaimed.splice(at, 1);
    else unmatched.push(name);
  }
  const missing = unmatched.slice(Math.min(unclaimed.length, unmatched.length));

  const skipped: string[] = [];
  if (wrongType.length > 0) {
    const one = wrongType.length === 1;
    skipped.push(
      `${namedOrCounted(wrongType, 'file')} ${one ? 'is not an audio or video file' : 'are not audio or video files'} ` +
        `(the library takes ${AUDIO_VIDEO.slice(0, -1).join(', ')} and ${AUDIO_VIDEO[AUDIO_VIDEO.length - 1]})`,
    );
  }
  if (missing.length > 0) {
    skipped.push(
      `${namedOrCounted(missing, 'file')} ${missing.length === 1 ? 'is' : 'are'} no longer where ${missing.length === 1 ? 'it was' : 'they were'} chosen`,
    );
  }
  const why = skipped.join('; ');
  if (added.length === 0) {
    return { level: 'error', text: `Nothing was added to ${label}: ${why || 'no file was chosen'}.`, added };
  }
  const what = `Added ${namedOrCounted(
    added.map((i) => i.title),
    'file',
  )} to ${label}.`;
  if (!why) return { level: 'success', text: what, added };
  return { level: 'warning', text: `${what} Skipped: ${why}.`, added };
}
