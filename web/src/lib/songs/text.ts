// The two text readers: plain text as the operator types it or a plain song file holds it, and the
// labelled lyrics of the song catalog and the songbook.

import { labelTag, labelText, tagOfText } from './labels';
import { unpaced } from '../pace';
import { tooLargeSong, TOO_MANY_SECTIONS } from './limits';
import { newSong, NotRead, type Song, type SongSection, UNTITLED, unixLines } from './types';

type LabelTest = (line: string) => string | null;

const isBlank = (line: string) => line.trim() === '';

/** The lines without blank lines at either end, joined. */
function sectionText(lines: string[]): string {
  let a = 0;
  let b = lines.length;
  while (a < b && isBlank(lines[a])) a++;
  while (b > a && isBlank(lines[b - 1])) b--;
  return lines.slice(a, b).join('\n');
}

/** What a song read from a file may hold; reading stops at the first bound passed. */
interface PlainBounds {
  maxSections: number;
  /** Characters of the song: its title and its sections' tags and texts. */
  maxSize: number;
}

const UNBOUNDED: PlainBounds = { maxSections: Infinity, maxSize: Infinity };

/** Lines read between two steps of a paced reading: a few milliseconds of work. */
const STEP_LINES = 4000;

/** The lines of a text one by one, as `split('\n')` would give them, none made before it is read. */
class LineCursor {
  private pos = 0;
  constructor(private readonly text: string) {}
  next(): string | null {
    if (this.pos > this.text.length) return null;
    let end = this.text.indexOf('\n', this.pos);
    if (end < 0) end = this.text.length;
    const line = this.text.slice(this.pos, end);
    this.pos = end + 1;
    return line;
  }
}

// A generator that yields between its steps, so that a file of hundreds of thousands of lines is
// read without holding the page (see `paced`); the text (line ends already "\n") is walked twice,
// a line at a time, and every line is tested as a label once.
function* readPlainLines(
  text: string,
  defaultTitle: string,
  label: LabelTest,
  bounds: PlainBounds = UNBOUNDED,
): Generator<void, Song> {
  const head = new LineCursor(text);
  let line = head.next();
  let skipped = 0;
  while (line !== null && isBlank(line)) {
    line = head.next();
    skipped++;
  }
  let title = defaultTitle;
  if (line !== null && label(line) === null) {
    title = line.trim();
    skipped++;
    line = head.next();
  }
  // The labels by line (counted from the first line after the title), and whether there is one.
  const tags = new Map<number, string>();
  // Every lyric line ends up in a section that is kept, so the title and the lyrics alone already
  // tell a song too large to take, before any section is made.
  let size = title.length;
  for (let j = 0; line !== null; j++, line = head.next()) {
    const tag = label(line);
    if (tag !== null) tags.set(j, tag);
    else size += line.trim().length;
    if (size > bounds.maxSize) throw new NotRead(tooLargeSong(bounds.maxSize));
    if (j % STEP_LINES === STEP_LINES - 1) yield;
  }
  const labelled = tags.size > 0;
  const sections: SongSection[] = [];
  let open: { tag: string; lines: string[] } | null = null;
  let verses = 0;
  size = title.length;
  const close = () => {
    if (open && open.lines.some((l) => !isBlank(l))) {
      const section = { tag: open.tag, text: sectionText(open.lines) };
      sections.push(section);
      size += section.tag.length + section.text.length;
    }
    open = null;
    if (sections.length > bounds.maxSections) throw new NotRead(TOO_MANY_SECTIONS);
  };
  const body = new LineCursor(text);
  for (let k = 0; k < skipped; k++) body.next();
  line = body.next();
  for (let j = 0; line !== null; j++, line = body.next()) {
    const tag = tags.get(j);
    if (tag !== undefined) {
      close();
      open = { tag, lines: [] };
    } else if (isBlank(line)) {
      if (!labelled) close();
      else if (open) open.lines.push('');
    } else {
      if (!open) open = { tag: `V${++verses}`, lines: [] };
      open.lines.push(line.trim());
    }
    if (j % STEP_LINES === STEP_LINES - 1) yield;
  }
  close();
  if (size > bounds.maxSize) throw new NotRead(tooLargeSong(bounds.maxSize));
  return newSong(title, sections);
}

/** Plain text: a title line, then sections under labels or stanzas separated by blank lines. */
export function readPlain(text: string, defaultTitle: string = UNTITLED): Song {
  return unpaced(readPlainLines(unixLines(text), defaultTitle, labelTag));
}

/**
 * A plain song file's song, in steps: read as plain text, and given up (NotRead) as soon as it
 * passes a bound, before the rest of it is read.
 */
export function readPlainSteps(text: string, defaultTitle: string, bounds: PlainBounds): Generator<void, Song> {
  return readPlainLines(unixLines(text), defaultTitle, labelTag, bounds);
}

type CatalogLabel = { repeat: boolean; tag: string };

function catalogWord(text: string): string | null {
  if (/^verse$/i.test(text)) return 'V';
  if (/^pre[\s-]*chorus$/i.test(text)) return 'P';
  if (/^(?:vamp|coda|chant|choral|tag)$/i.test(text)) return 'E';
  return tagOfText(text);
}

/** A label line of catalog text, where a bare letter ("C", "V1") is a lyric, not a label. */
export function catalogLabel(line: string): CatalogLabel | null {
  const text = labelText(line, '[', ']');
  if (text === null || /^[a-z]\d*$/i.test(text)) return null;
  const word = catalogWord(text);
  if (word) return { repeat: false, tag: word };
  const before = /^repeat\s+(.+)$/i.exec(text);
  const after = /^(.+?)\s*\((?:reprise|repeat)\)$/i.exec(text);
  const marked = before?.[1] ?? after?.[1];
  if (marked) {
    const tag = catalogWord(marked.trim());
    if (tag) return { repeat: true, tag };
  }
  const plain = labelTag(line);
  return plain === null ? null : { repeat: false, tag: plain };
}

const INSTRUMENTAL =
  /^(?:\S+\s+)?(?:interlude|interdule|nterlude|i n t e r l u d e|instrumental|solo|break|music|modulation|fade|repeat|repeat till end)$/i;

/**
 * A line that only says the band plays on. Brackets are taken off first: "[Instrumental]" is such a
 * line too, and must never reach the screen as a lyric.
 */
function isInstrumental(line: string): boolean {
  let t = line.trim();
  if (t.startsWith('[') || t.startsWith('(')) t = t.slice(1);
  if (t.endsWith(']') || t.endsWith(')')) t = t.slice(0, -1);
  t = t.replace(/:$/, '').trim();
  return INSTRUMENTAL.test(t);
}

/** Catalog lyrics: labelled sections, repeats written out or marked, variants as "C.2". */
export function readCatalog(text: string, givenTitle?: string | null): Song {
  let lines = unixLines(text).split('\n');
  let title = givenTitle ?? null;
  if (title === null) {
    const first = lines.findIndex((l) => !isBlank(l));
    if (first >= 0 && catalogLabel(lines[first]) === null) {
      title = lines[first].trim();
      lines = lines.slice(first + 1);
    } else {
      title = UNTITLED;
    }
  }
  if (!lines.some((l) => catalogLabel(l) !== null)) {
    // Unlabelled lyrics are stanzas; a one-letter line stays a lyric here too.
    const song = unpaced(readPlainLines([title, ...lines].join('\n'), title, () => null));
    song.title = title;
    return song;
  }

  const sections: SongSection[] = [];
  const order: string[] = [];
  let open: { tag: string; lines: string[] } | null = null;
  let verses = 0;
  // The sections found so far under each tag T, and under T those tagged T "." digits: a text
  // may hold thousands of sections, and each is compared with its relatives only.
  const byTag = new Map<string, SongSection[]>();
  const file = (key: string, s: SongSection) => {
    const list = byTag.get(key);
    if (list) list.push(s);
    else byTag.set(key, [s]);
  };
  const closeAs = (tag: string, body: string[]) => {
    const content = sectionText(body);
    const relatives = byTag.get(tag) ?? [];
    if (content === '') {
      if (relatives.length) order.push(relatives[relatives.length - 1].tag);
      return;
    }
    const same = relatives.find((s) => s.text === content);
    if (same) {
      order.push(same.tag);
      return;
    }
    const newTag = relatives.length ? `${tag}.${relatives.length + 1}` : tag;
    const section = { tag: newTag, text: content };
    sections.push(section);
    file(newTag, section);
    const variant = /^(.*)\.\d+$/.exec(newTag);
    if (variant) file(variant[1], section);
    order.push(newTag);
  };
  const close = () => {
    if (open) closeAs(open.tag, open.lines);
    open = null;
  };
  const verseTag = (tag: string) => {
    if (tag === 'V') return `V${++verses}`;
    const n = /^V(\d+)$/.exec(tag);
    if (n) verses = Math.max(verses, Number(n[1]));
    return tag;
  };

  for (const line of lines) {
    const label = catalogLabel(line);
    if (label?.repeat) {
      close();
      closeAs(label.tag, []);
    } else if (label) {
      close();
      open = { tag: verseTag(label.tag), lines: [] };
    } else if (isInstrumental(line)) {
      close();
    } else if (!open) {
      if (isBlank(line)) continue;
      open = { tag: `V${++verses}`, lines: [line.trim()] };
    } else {
      open.lines.push(line.trim());
    }
  }
  close();
  return newSong(title, sections, order);
}
