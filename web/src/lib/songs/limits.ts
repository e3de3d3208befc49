// What one song import may take in. The largest real song file seen is a few tens of KB and a
// songbook of a thousand songs about a megabyte, so these are generous; a file past them is made
// to fill the library (a package that unpacks to hundreds of MB), and is refused with the reason.

const KB = 1024;
const MB = 1024 * KB;

/** One song: its entry in a package, unpacked, and the text of the song read from any file. */
export const MAX_SONG = 256 * KB;
/** A song file (OpenLyrics, OpenSong or plain text, which may hold several songs). */
export const MAX_SONG_FILE = 1 * MB;
/** A package or a songbook text: the file, and everything a package unpacks to. */
export const MAX_PACKAGE = 4 * MB;

export function sizeText(bytes: number): string {
  return bytes >= MB ? `${Math.round(bytes / MB)} MB` : `${Math.round(bytes / KB)} KB`;
}
