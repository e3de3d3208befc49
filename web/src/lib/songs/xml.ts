// OpenLyrics and OpenSong files through the page's XML parser. Every text comes from the parser's
// text nodes, so an entity is decoded exactly once ("&amp;lt;" stays the four characters "&lt;").
// A song file comes from anywhere: what would make the parser's work explode (entities of its own,
// thousands of attributes on one element) is refused before the parser sees it.

import { cleanTag } from './labels';
import {
  MAX_ATTRIBUTES,
  MAX_ELEMENTS,
  MAX_SECTIONS,
  MAX_SONG,
  MAX_SONGS_IN_FILE,
  TOO_MANY_ATTRIBUTES,
  TOO_MANY_ELEMENTS,
  TOO_MANY_SECTIONS,
  TOO_MANY_SONGS,
} from './limits';
import { unpaced } from '../pace';
import { readPlainSteps } from './text';
import { newSong, NotRead, type Song, type SongSection, UNTITLED, unixLines } from './types';

const NOT_XML = 'not well-formed XML';
const NO_VERSES = 'no verses';
const OWN_ENTITIES = 'declares entities of its own, refused for safety';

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

/**
 * The start tags of a text, walked once before the parser sees it: how many there are, the most
 * attributes one carries and how many are "verse" elements (any prefix). Comments, character data,
 * processing instructions and declarations are skipped whole; attributes are counted by their "="
 * outside quoted values, which in a well-formed start tag is one each.
 */
export function startTagCounts(text: string): { elements: number; attributes: number; verses: number } {
  let elements = 0;
  let attributes = 0;
  let verses = 0;
  const n = text.length;
  let i = text.indexOf('<');
  while (i >= 0 && i < n) {
    let end: number;
    if (text.startsWith('<!--', i)) end = endOf(text, '-->', i + 4);
    else if (text.startsWith('<![CDATA[', i)) end = endOf(text, ']]>', i + 9);
    else if (text.startsWith('<?', i)) end = endOf(text, '?>', i + 2);
    else if (text[i + 1] === '!' || text[i + 1] === '/') end = endOf(text, '>', i + 1);
    else {
      let j = i + 1;
      while (j < n && !BLANK.has(text[j]) && text[j] !== '>' && text[j] !== '/') j++;
      const name = text.slice(i + 1, j);
      elements++;
      if (name === 'verse' || name.endsWith(':verse')) verses++;
      let count = 0;
      let quote = '';
      for (; j < n; j++) {
        const c = text[j];
        if (quote) {
          if (c === quote) quote = '';
        } else if (c === '"' || c === "'") quote = c;
        else if (c === '=') count++;
        else if (c === '>') break;
      }
      if (count > attributes) attributes = count;
      end = j + 1;
    }
    i = text.indexOf('<', end);
  }
  return { elements, attributes, verses };
}

function endOf(text: string, close: string, from: number): number {
  const at = text.indexOf(close, from);
  return at < 0 ? text.length : at + close.length;
}

/**
 * Why a song file is refused before it is parsed, or null. The parser expands declared entities
 * (ten of the one before, nine deep, is gigabytes) and takes time that grows with the square of an
 * element's attributes; a song of more sections than a song has is not read at all.
 */
function refusedMarkup(text: string): string | null {
  if (declaresEntities(fromFirstTag(text))) return OWN_ENTITIES;
  const counts = startTagCounts(text);
  if (counts.elements > MAX_ELEMENTS) return TOO_MANY_ELEMENTS;
  if (counts.attributes > MAX_ATTRIBUTES) return TOO_MANY_ATTRIBUTES;
  if (counts.verses > MAX_SECTIONS) return TOO_MANY_SECTIONS;
  return null;
}

/**
 * The document from its first "<": files from other programs open with a blank line (or a
 * byte-order mark and blank lines, in any line ends) before the declaration, which the parser
 * takes only as the very first thing. The dispatch already calls such a text XML; the parser and
 * the check before it both read it from here.
 */
function fromFirstTag(text: string): string {
  return text.trimStart();
}

// A text that refusedMarkup passed.
function parse(text: string): Document | null {
  let doc: Document;
  try {
    doc = new DOMParser().parseFromString(fromFirstTag(text), 'application/xml');
  } catch {
    return null;
  }
  if (doc.getElementsByTagName('parsererror').length > 0) return null;
  return doc;
}

function first(doc: Document, name: string): Element | null {
  return doc.getElementsByTagNameNS('*', name)[0] ?? doc.getElementsByTagName(name)[0] ?? null;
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

/** Nodes or lines read between two steps of a paced reading: a few milliseconds of work. */
const STEP = 4000;

/** Counts work done and says when a step is over. */
class Steps {
  private n = 0;
  done(): boolean {
    return ++this.n % STEP === 0;
  }
}

/** The node after `node` in document order within `root`, its children skipped. */
function after(node: Node, root: Node): Node | null {
  for (let n: Node | null = node; n && n !== root; n = n.parentNode) if (n.nextSibling) return n.nextSibling;
  return null;
}

/** The text of a "lines" element: "br" breaks a line, other elements (chords, comments) give their text. */
function* linesText(el: Element, steps: Steps): Generator<void, string> {
  let out = '';
  let node: Node | null = el.firstChild;
  while (node) {
    let next: Node | null = null;
    if (node.nodeType === 3 || node.nodeType === 4) out += (node as CharacterData).data;
    else if (node.nodeType === 1) {
      if ((node as Element).localName === 'br') out += '\n';
      else next = node.firstChild;
    }
    node = next ?? after(node, el);
    if (steps.done()) yield;
  }
  // The file's own line breaks between "br"s are layout, not blank lines of the song.
  return out
    .split('\n')
    .map((l) => l.trim())
    .filter((l) => l !== '')
    .join('\n');
}

/**
 * Each "verse" element in document order with the text of its own "lines", in one walk of the
 * tree: a verse inside another, or lines inside lines, is read once, never again for every
 * element around it (a file of verses nested a few hundred deep around a megabyte of lines would
 * otherwise be read hundreds of times over).
 */
function* versesOf(doc: Document, steps: Steps): Generator<void, { verse: Element; lines: string[] }[]> {
  type Open = { verse: Element; lines: string[] } | null;
  const out: { verse: Element; lines: string[] }[] = [];
  // Elements still to visit, the next on top, each with the verse it is in.
  const todo: [Element, Open][] = [];
  const visitChildren = (el: ParentNode, open: Open) => {
    for (let c = el.lastElementChild; c; c = c.previousElementSibling) todo.push([c, open]);
  };
  visitChildren(doc, null);
  for (let top = todo.pop(); top; top = todo.pop()) {
    const [el, open] = top;
    if (el.localName === 'lines') {
      if (open) open.lines.push(yield* linesText(el, steps));
    } else if (el.localName === 'verse') {
      const entry = { verse: el, lines: [] };
      out.push(entry);
      visitChildren(el, entry);
    } else {
      visitChildren(el, open);
    }
    if (steps.done()) yield;
  }
  return out;
}

function* openLyrics(doc: Document): Generator<void, Song | null> {
  const sections: SongSection[] = [];
  for (const { verse, lines } of yield* versesOf(doc, new Steps())) {
    const name = verse.getAttribute('name') ?? `v${sections.length + 1}`;
    sections.push({ tag: cleanTag(name), text: lines.join('\n').trim() });
  }
  if (sections.length === 0) return null;
  const song = newSong('', sections, orderOf(first(doc, 'verseOrder')));
  return { ...song, ...titleAndAuthor(doc) };
}

function* openSong(doc: Document): Generator<void, Song | null> {
  const lyrics = first(doc, 'lyrics')?.textContent ?? '';
  if (lyrics.trim() === '') return null;
  const sections: SongSection[] = [];
  let open: { tag: string; lines: string[] } | null = null;
  const close = () => {
    if (open && open.lines.join('').trim() !== '') sections.push({ tag: open.tag, text: open.lines.join('\n') });
    open = null;
    if (sections.length > MAX_SECTIONS) throw new NotRead(TOO_MANY_SECTIONS);
  };
  const steps = new Steps();
  for (const line of unixLines(lyrics).split('\n')) {
    if (steps.done()) yield;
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
  const doc = refusedMarkup(text) === null ? parse(text) : null;
  return doc && unpaced(openLyrics(doc));
}

export function readOpenSong(text: string): Song | null {
  const doc = refusedMarkup(text) === null ? parse(text) : null;
  try {
    return doc && unpaced(openSong(doc));
  } catch (e) {
    if (e instanceof NotRead) return null;
    throw e;
  }
}

/**
 * OpenLyrics by what the file is, whatever namespace it names (files of the format's early
 * releases name another one, or none): a "song" root whose "lyrics" holds "verse" elements. An
 * OpenSong file's "lyrics" is text.
 */
function isOpenLyrics(doc: Document): boolean {
  const root = doc.documentElement;
  if (root?.localName !== 'song') return false;
  return Array.from(root.children).some(
    (c) => c.localName === 'lyrics' && c.getElementsByTagNameNS('*', 'verse').length > 0,
  );
}

/**
 * A song file that is not a VideoPsalm one: XML, or plain text holding one or more songs. In steps
 * (see `paced`): a plain file may hold a thousand songs or one of hundreds of thousands of lines.
 */
export function* songFileSteps(fileName: string, text: string): Generator<void, Song[]> {
  const base = fileName.replace(/\.[^./\\]*$/, '');
  if (/^\s*</.test(text)) {
    const refused = refusedMarkup(text);
    if (refused !== null) throw new NotRead(refused);
    const doc = parse(text);
    if (!doc) throw new NotRead(NOT_XML);
    yield;
    const song = isOpenLyrics(doc) ? yield* openLyrics(doc) : ((yield* openSong(doc)) ?? (yield* openLyrics(doc)));
    if (!song) throw new NotRead(NO_VERSES);
    return [song];
  }
  const pieces = unixLines(text).split(/\n[ \t]*(?:-{3,}|={3,})[ \t]*(?=\n)/);
  if (pieces.length > MAX_SONGS_IN_FILE) throw new NotRead(TOO_MANY_SONGS);
  const songs: Song[] = [];
  for (let i = 0; i < pieces.length; i++) {
    const title = pieces.length > 1 ? `${base} ${i + 1}` : base;
    const song = yield* readPlainSteps(pieces[i], title, { maxSections: MAX_SECTIONS, maxSize: MAX_SONG });
    if (song.sections.length > 0) songs.push(song);
    yield;
  }
  if (songs.length === 0) throw new NotRead(NO_VERSES);
  return songs;
}

export function readSongFile(fileName: string, text: string): Song[] {
  return unpaced(songFileSteps(fileName, text));
}
