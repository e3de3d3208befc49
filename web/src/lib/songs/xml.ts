// OpenLyrics and OpenSong files through the page's XML parser. Every text comes from the parser's
// text nodes, so an entity is decoded exactly once ("&amp;lt;" stays the four characters "&lt;").
// A song file comes from anywhere: one that declares entities of its own is refused before the
// parser sees it, since the parser expands them (ten of the one before, nine deep, is gigabytes).

import { cleanTag } from './labels';
import { readPlain } from './text';
import { newSong, NotRead, type Song, type SongSection, UNTITLED, unixLines } from './types';

export const NOT_XML = 'not well-formed XML';
export const NO_VERSES = 'no verses';
export const OWN_ENTITIES = 'declares entities of its own, refused for safety';

const BLANK = new Set([' ', '\t', '\r', '\n']);

/**
 * Whether the document type declaration before the root element holds an internal subset, where
 * entities are declared. The prolog is walked as the parser walks it (declaration, processing
 * instructions, comments, blanks); whatever else comes first ends the prolog.
 */
export function declaresEntities(text: string): boolean {
  let i = text.charCodeAt(0) === 0xfeff ? 1 : 0;
  const n = text.length;
  while (i < n) {
    if (BLANK.has(text[i])) {
      i++;
    } else if (text.startsWith('<?', i)) {
      const end = text.indexOf('?>', i + 2);
      if (end < 0) return false;
      i = end + 2;
    } else if (text.startsWith('<!--', i)) {
      const end = text.indexOf('-->', i + 4);
      if (end < 0) return false;
      i = end + 3;
    } else if (text.slice(i, i + 9).toUpperCase() === '<!DOCTYPE') {
      // Its name and public or system identifiers, quoted strings skipped, up to "[" or its end.
      let quote = '';
      let j = i + 9;
      for (; j < n; j++) {
        const c = text[j];
        if (quote) {
          if (c === quote) quote = '';
        } else if (c === '"' || c === "'") quote = c;
        else if (c === '[') return true;
        else if (c === '>') break;
      }
      i = j + 1;
    } else {
      return false;
    }
  }
  return false;
}

function parse(text: string): Document | null {
  if (declaresEntities(text)) return null;
  let doc: Document;
  try {
    doc = new DOMParser().parseFromString(text, 'application/xml');
  } catch {
    return null;
  }
  if (doc.getElementsByTagName('parsererror').length > 0) return null;
  return doc;
}

function first(doc: Document, name: string): Element | null {
  return doc.getElementsByTagNameNS('*', name)[0] ?? doc.getElementsByTagName(name)[0] ?? null;
}

function all(root: Document | Element, name: string): Element[] {
  const found = root.getElementsByTagNameNS('*', name);
  return Array.from(found.length ? found : root.getElementsByTagName(name));
}

function titleAndAuthor(doc: Document): { title: string; author?: string } {
  const title = first(doc, 'title')?.textContent?.trim() || UNTITLED;
  const author = first(doc, 'author')?.textContent?.trim();
  return author ? { title, author } : { title };
}

function orderOf(el: Element | null): string[] {
  const text = el?.textContent?.trim().toUpperCase() ?? '';
  return text === '' ? [] : text.split(/\s+/);
}

/** The text of a "lines" element: "br" breaks a line, other elements (chords, comments) give their text. */
function linesText(el: Element): string {
  let out = '';
  const walk = (node: Node) => {
    for (const child of Array.from(node.childNodes)) {
      if (child.nodeType === 3 || child.nodeType === 4) out += (child as CharacterData).data;
      else if (child.nodeType === 1) {
        if ((child as Element).localName === 'br') out += '\n';
        else walk(child);
      }
    }
  };
  walk(el);
  // The file's own line breaks between "br"s are layout, not blank lines of the song.
  return out
    .split('\n')
    .map((l) => l.trim())
    .filter((l) => l !== '')
    .join('\n');
}

function openLyrics(doc: Document): Song | null {
  const sections: SongSection[] = [];
  for (const verse of all(doc, 'verse')) {
    const name = verse.getAttribute('name') ?? `v${sections.length + 1}`;
    const body = all(verse, 'lines').map(linesText).join('\n');
    sections.push({ tag: cleanTag(name), text: body.trim() });
  }
  if (sections.length === 0) return null;
  const song = newSong('', sections, orderOf(first(doc, 'verseOrder')));
  return { ...song, ...titleAndAuthor(doc) };
}

function openSong(doc: Document): Song | null {
  const lyrics = first(doc, 'lyrics')?.textContent ?? '';
  if (lyrics.trim() === '') return null;
  const sections: SongSection[] = [];
  let open: { tag: string; lines: string[] } | null = null;
  const close = () => {
    if (open && open.lines.join('').trim() !== '') sections.push({ tag: open.tag, text: open.lines.join('\n') });
    open = null;
  };
  for (const line of unixLines(lyrics).split('\n')) {
    const head = /^\s*\[([^\]]+)\]/.exec(line);
    if (head) {
      close();
      open = { tag: cleanTag(head[1]), lines: [] };
      continue;
    }
    if (/^\s*[.;]/.test(line)) continue;
    const lyric = line.replace(/\|/g, '').trim();
    if (!open) open = { tag: 'V1', lines: [] };
    if (lyric !== '') open.lines.push(lyric);
  }
  close();
  if (sections.length === 0) return null;
  const song = newSong('', sections, orderOf(first(doc, 'presentation')));
  return { ...song, ...titleAndAuthor(doc) };
}

export function readOpenLyrics(text: string): Song | null {
  const doc = parse(text);
  return doc && openLyrics(doc);
}

export function readOpenSong(text: string): Song | null {
  const doc = parse(text);
  return doc && openSong(doc);
}

/**
 * OpenLyrics by what the file is, whatever namespace it names (files of the format's early
 * releases name another one, or none): a "song" root whose "lyrics" holds "verse" elements. An
 * OpenSong file's "lyrics" is text.
 */
export function isOpenLyrics(doc: Document): boolean {
  const root = doc.documentElement;
  if (root?.localName !== 'song') return false;
  return Array.from(root.children).some(
    (c) => c.localName === 'lyrics' && c.getElementsByTagNameNS('*', 'verse').length > 0,
  );
}

/** A song file that is not a VideoPsalm one: XML, or plain text holding one or more songs. */
export function readSongFile(fileName: string, text: string): Song[] {
  const base = fileName.replace(/\.[^./\\]*$/, '');
  if (/^\s*</.test(text)) {
    if (declaresEntities(text)) throw new NotRead(OWN_ENTITIES);
    const doc = parse(text);
    if (!doc) throw new NotRead(NOT_XML);
    const song = isOpenLyrics(doc) ? openLyrics(doc) : (openSong(doc) ?? openLyrics(doc));
    if (!song) throw new NotRead(NO_VERSES);
    return [song];
  }
  const pieces = unixLines(text).split(/\n[ \t]*(?:-{3,}|={3,})[ \t]*(?=\n)/);
  const songs = pieces
    .map((piece, i) => readPlain(piece, pieces.length > 1 ? `${base} ${i + 1}` : base))
    .filter((song) => song.sections.length > 0);
  if (songs.length === 0) throw new NotRead(NO_VERSES);
  return songs;
}
