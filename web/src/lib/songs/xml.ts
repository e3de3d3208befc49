// OpenLyrics and OpenSong files through the page's XML parser. Every text comes from the parser's
// text nodes, so an entity is decoded exactly once ("&amp;lt;" stays the four characters "&lt;").

import { cleanTag } from './labels';
import { readPlain } from './text';
import { newSong, type Song, type SongSection, UNTITLED, unixLines } from './types';

function parse(text: string): Document | null {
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

export function readOpenLyrics(text: string): Song | null {
  const doc = parse(text);
  if (!doc) return null;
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

export function readOpenSong(text: string): Song | null {
  const doc = parse(text);
  if (!doc) return null;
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

/** A song file that is not a VideoPsalm one: XML, or plain text holding one or more songs. */
export function readSongFile(fileName: string, text: string): Song[] {
  const base = fileName.replace(/\.[^./\\]*$/, '');
  if (/^\s*</.test(text)) {
    const openLyrics = /<song[\s>]/.test(text) && /openlyrics/i.test(text);
    const song = openLyrics ? readOpenLyrics(text) : (readOpenSong(text) ?? readOpenLyrics(text));
    return song ? [song] : [];
  }
  const pieces = unixLines(text).split(/\n[ \t]*(?:-{3,}|={3,})[ \t]*(?=\n)/);
  return pieces
    .map((piece, i) => readPlain(piece, pieces.length > 1 ? `${base} ${i + 1}` : base))
    .filter((song) => song.sections.length > 0);
}
