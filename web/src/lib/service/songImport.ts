// Songs from files: how each file is read, and which songs join the library.
import type { Song } from '../songs/types';

type FileReading = 'package' | 'videopsalm' | 'song-file';

export function readingOf(name: string, text: string | null): FileReading {
  if (/\.(vpagd|zip)$/i.test(name)) return 'package';
  if (text !== null && /^\s*[[{]/.test(text) && /(Verses|Songs)\s*:/.test(text)) return 'videopsalm';
  return 'song-file';
}

export const NO_SONGS =
  'No songs found in those files. Supported: VideoPsalm (.vpagd, songbook .json), plain text, OpenLyrics XML, OpenSong XML.';

// Titles are compared lower-cased (not trimmed) with the library as it was before the import:
// collections hold different songs under one title (two hymnals' "101."), and every one of them
// that the library did not have comes in.
export function mergeImported(library: readonly Song[], found: readonly Song[]): { add: Song[]; skipped: number } {
  const titles = new Set(library.map((s) => s.title.toLowerCase()));
  const add = found.filter((s) => !titles.has(s.title.toLowerCase()));
  return { add, skipped: found.length - add.length };
}

export function importStatus(added: number, skipped: number): string {
  const n = `Imported ${added} song${added === 1 ? '' : 's'}`;
  return `${n}${skipped ? ` (${skipped} already in the library)` : ''}.`;
}

// A file of an import that gave no song, and why in a few words.
export interface NotReadFile {
  name: string;
  reason: string;
}

const NAMED = 3;

/** The warning beside the import's status: how many files were not read, the first few and why. */
export function notReadNotice(files: readonly NotReadFile[]): string | null {
  if (files.length === 0) return null;
  const named = files.slice(0, NAMED).map((f) => `${f.name} (${f.reason})`);
  const more = files.length - named.length;
  const n = files.length;
  return `${n} file${n === 1 ? '' : 's'} not read: ${named.join(', ')}${more ? ` and ${more} more` : ''}.`;
}

export const SONG_TEMPLATE = 'Song title\n\n[Verse 1]\n\n[Chorus]';
export const NO_SECTION = 'A song needs at least one section of lyrics.';
