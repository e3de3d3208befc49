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

/**
 * Sections of one song. A real song has a few dozen at most (a long hymn or a psalm set verse by
 * verse, under a hundred), so this is far above any; reading each costs the page a few
 * microseconds, and a file of tens of thousands is made to hold it.
 */
export const MAX_SECTIONS = 1000;
/**
 * Attributes of one element of a song file. A real one carries a handful (a verse's name and
 * language, a line's break mode); the page's XML parser takes time that grows with the square of
 * an element's attributes (88,000 of them hold it for seconds), so a file past this is refused
 * before it is parsed.
 */
export const MAX_ATTRIBUTES = 100;
/**
 * Elements of one song file. A real song has a few hundred (a line break for each line, a chord
 * for each syllable sung to one), a psalm set verse by verse with its chords a few thousand; the
 * page's XML parser takes a few microseconds for each element and cannot hand the page back while
 * it parses, so a file past this is refused before it is parsed.
 */
export const MAX_ELEMENTS = 20_000;
/**
 * Songs in one plain song file (pieces between separator lines). A file is at most a megabyte and a
 * real song over half a kilobyte, so no real file holds more; each song becomes a row of the
 * library.
 */
export const MAX_SONGS_IN_FILE = 1000;

/**
 * Slides of one song as sung. A real song shows a few dozen (a psalm set verse by verse a few
 * hundred), but a song within the bounds above can name one section of a hundred thousand short
 * lines a thousand times in its order, which is millions of slides: no more than this are built.
 */
export const MAX_SLIDES = 5000;

export const TOO_MANY_ATTRIBUTES = `holds an element with more than ${MAX_ATTRIBUTES} attributes`;
export const TOO_MANY_ELEMENTS = `holds more than ${MAX_ELEMENTS} elements`;
export const TOO_MANY_SECTIONS = `holds a song of more than ${MAX_SECTIONS} sections`;
export const TOO_MANY_SLIDES = `holds a song of more than ${MAX_SLIDES} slides`;
export const TOO_MANY_SONGS = `holds more than ${MAX_SONGS_IN_FILE} songs`;

export const tooLargeSong = (limit: number) => `holds a song larger than ${sizeText(limit)}`;

export function sizeText(bytes: number): string {
  return bytes >= MB ? `${Math.round(bytes / MB)} MB` : `${Math.round(bytes / KB)} KB`;
}
