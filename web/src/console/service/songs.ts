// Songs from the files the operator picked, read by the page (only the library goes to the core).
// Whatever the files hold, the reading hands the page back between its steps, reads no file past
// what a song file or package can be, and takes in no song larger than a song is.
import { decodeFileText, NotText, UnknownEncoding } from '../../lib/fileText';
import { paced, pacer, type Pace } from '../../lib/pace';
import {
  MAX_PACKAGE,
  MAX_SECTIONS,
  MAX_SLIDES,
  MAX_SONG,
  MAX_SONG_FILE,
  NotAZip,
  songFileSteps,
  readVideoPsalm,
  readVideoPsalmPackage,
  sizeText,
  songSlides,
  tooLargeSong,
  TooLarge,
  TOO_MANY_SECTIONS,
  TOO_MANY_SLIDES,
} from '../../lib/songs';
import { NotRead, type Song } from '../../lib/songs/types';
import { readingOf, type NotReadFile } from '../../lib/service/songImport';

export interface PickedFile {
  name: string;
  size: number;
  bytes(): Promise<Uint8Array>;
}

interface FromFiles {
  songs: Song[];
  notRead: NotReadFile[];
}

const NO_VIDEOPSALM = 'no VideoPsalm songs';

function songSize(s: Song): number {
  let n = s.title.length + (s.author?.length ?? 0);
  for (const x of s.sections) n += x.tag.length + x.text.length;
  for (const tag of s.order) n += tag.length;
  return n;
}

function reasonOf(e: unknown): string {
  if (e instanceof NotRead) return e.reason;
  if (e instanceof UnknownEncoding) return `unknown encoding “${e.encoding}”`;
  if (e instanceof NotText) return e.kind === null ? 'not a text file' : `${e.kind}, not a text file`;
  if (e instanceof NotAZip) return 'not a zip file';
  if (e instanceof TooLarge)
    return e.entry === null
      ? `unpacks to more than ${sizeText(e.limit)}`
      : `a song in it unpacks to more than ${sizeText(e.limit)}`;
  return 'could not be read';
}

function refuseOver(f: PickedFile, limit: number): void {
  if (f.size > limit) throw new NotRead(`larger than ${sizeText(limit)}`);
}

async function songsOf(f: PickedFile, pace: Pace): Promise<Song[]> {
  // Sizes are checked before a byte is read: a file picked by mistake may be a film.
  refuseOver(f, MAX_PACKAGE);
  if (readingOf(f.name, null) === 'package') {
    const songs = await readVideoPsalmPackage(await f.bytes(), { pace });
    if (songs.length === 0) throw new NotRead(NO_VIDEOPSALM);
    return songs;
  }
  const text = decodeFileText(await f.bytes());
  if (readingOf(f.name, text) === 'videopsalm') {
    const songs = await readVideoPsalm(text, pace);
    if (songs.length === 0) throw new NotRead(NO_VIDEOPSALM);
    return songs;
  }
  refuseOver(f, MAX_SONG_FILE);
  return paced(songFileSteps(f.name, text), pace);
}

// Why a file's songs are not taken in, or null. A file may bring a thousand songs: each is
// weighed in its own step.
async function refusedSongs(found: readonly Song[], pace: Pace): Promise<string | null> {
  for (const s of found) {
    if (songSize(s) > MAX_SONG) return tooLargeSong(MAX_SONG);
    if (s.sections.length > MAX_SECTIONS || s.order.length > MAX_SECTIONS) return TOO_MANY_SECTIONS;
    if (songSlides(s, 4, MAX_SLIDES + 1).length > MAX_SLIDES) return TOO_MANY_SLIDES;
    await pace();
  }
  return null;
}

// Every song of every file, and the files that gave none with the reason.
export async function songsFromFiles(files: readonly PickedFile[], pace: Pace = pacer()): Promise<FromFiles> {
  const songs: Song[] = [];
  const notRead: NotReadFile[] = [];
  for (const f of files) {
    try {
      const found = await songsOf(f, pace);
      const refused = await refusedSongs(found, pace);
      if (refused !== null) throw new NotRead(refused);
      songs.push(...found);
    } catch (e) {
      notRead.push({ name: f.name, reason: reasonOf(e) });
    }
    await pace();
  }
  return { songs, notRead };
}

export function fromBrowserFile(f: File): PickedFile {
  return { name: f.name, size: f.size, bytes: async () => new Uint8Array(await f.arrayBuffer()) };
}
