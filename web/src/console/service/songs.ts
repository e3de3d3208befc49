// Songs from the files the operator picked, read by the page (only the library goes to the core).
import { readSongFile, readVideoPsalm, readVideoPsalmPackage } from '../../lib/songs';
import type { Song } from '../../lib/songs/types';
import { readingOf } from '../../lib/service/songImport';

export interface PickedFile {
  name: string;
  bytes(): Promise<Uint8Array>;
  text(): Promise<string>;
}

// Every song of every file; a file that cannot be read or parsed is skipped.
export async function songsFromFiles(files: readonly PickedFile[]): Promise<Song[]> {
  const songs: Song[] = [];
  for (const f of files) {
    try {
      if (readingOf(f.name, null) === 'package') {
        songs.push(...(await readVideoPsalmPackage(await f.bytes())));
        continue;
      }
      const text = await f.text();
      songs.push(...(readingOf(f.name, text) === 'videopsalm' ? readVideoPsalm(text) : readSongFile(f.name, text)));
    } catch {
      // Skipped: the others still come in.
    }
  }
  return songs;
}

export function fromBrowserFile(f: File): PickedFile {
  return { name: f.name, bytes: async () => new Uint8Array(await f.arrayBuffer()), text: () => f.text() };
}
