// The two text readers: plain text as the operator types it or a plain song file holds it, and the
// labelled lyrics of the song catalog and the songbook.

import { labelTag, labelText, tagOfText } from './labels';
import { TOO_MANY_SECTIONS } from './limits';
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

function readPlainLines(lines: string[], defaultTitle: string, label: LabelTest, maxSections = Infinity): Song {
  let i = 0;
  while (i < lines.length && isBlank(lines[i])) i++;
  let title = defaultTitle;
  if (i < lines.length && label(lines[i]) === null) {
    title = lines[i].trim();
    i++;
  }
  const rest = lines.slice(i);
  const labelled = rest.some((l) => label(l) !== null);
  const sections: SongSection[] = [];
  let open: { tag: string; lines: string[] } | null = null;
  let verses = 0;
  const close = () => {
    if (open && open.lines.some((l) => !isBlank(l))) sections.push({ tag: open.tag, text: sectionText(open.lines) });
    open = null;
    if (sections.length > maxSections) throw new NotRead(TOO_MANY_SECTIONS);
  };
  for (const line of rest) {
    const tag = label(line);
    if (tag !== null) {
      close();
      open = { tag, lines: [] };
    } else if (isBlank(line)) {
      if (!labelled) close();
      else if (open) open.lines.push('');
    } else {
      if (!open) open = { tag: `V${++verses}`, lines: [] };
      open.lines.push(line.trim());
    }
  }
  close();
  return newSong(title, sections);
}

/** Plain text: a title line, then sections under labels or stanzas separated by blank lines. */
export function readPlain(text: string, defaultTitle: string = UNTITLED): Song {
  return readPlainLines(unixLines(text).split('\n'), defaultTitle, labelTag);
}

/** A plain song file: read as plain text, and given up (NotRead) past `maxSections` sections. */
export function readPlainBounded(text: string, defaultTitle: string, maxSections: number): Song {
  return readPlainLines(unixLines(text).split('\n'), defaultTitle, labelTag, maxSections);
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
    const song = readPlainLines([title, ...lines], title, () => null);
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
