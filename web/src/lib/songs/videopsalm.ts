// VideoPsalm songs: a relaxed JSON text (unquoted keys, raw line breaks in strings), alone or as
// "Song_N.json" entries of a zip package.

import { readZip, type ZipOptions } from './zip';
import { newSong, type Song, type SongSection } from './types';

/** Relaxed JSON as strict JSON, in one pass. */
export function strictJson(text: string): string {
  let out = '';
  let i = 0;
  const n = text.length;
  while (i < n) {
    const ch = text[i];
    if (ch === '"') {
      out += ch;
      i++;
      while (i < n && text[i] !== '"') {
        const c = text[i];
        if (c === '\\') {
          out += text.slice(i, i + 2);
          i += 2;
          continue;
        }
        if (c === '\n') out += '\\n';
        else if (c === '\t') out += '\\t';
        else if (c !== '\r') out += c;
        i++;
      }
      if (i < n) out += '"';
      i++;
    } else if (/[A-Za-z_$]/.test(ch)) {
      let j = i + 1;
      while (j < n && /[A-Za-z0-9_$]/.test(text[j])) j++;
      const name = text.slice(i, j);
      let k = j;
      while (k < n && /\s/.test(text[k])) k++;
      out += text[k] === ':' ? JSON.stringify(name) : name;
      i = j;
    } else {
      out += ch;
      i++;
    }
  }
  return out;
}

function clean(text: string): string {
  return text
    .replace(/<[^>]*>/g, '')
    .replace(/\r/g, '')
    .split('\n')
    .map((l) => l.trim())
    .join('\n')
    .replace(/\n{3,}/g, '\n\n')
    .trim();
}

type Json = unknown;
const isObject = (v: Json): v is Record<string, Json> => typeof v === 'object' && v !== null && !Array.isArray(v);
const textOf = (v: Json) => (typeof v === 'string' ? v : '');

export function readVideoPsalm(text: string): Song[] {
  let value: Json;
  try {
    value = JSON.parse(strictJson(text.replace(/^\uFEFF/, '')));
  } catch {
    return [];
  }
  const list = isObject(value) && Array.isArray(value.Songs) ? value.Songs : Array.isArray(value) ? value : [value];
  const songs: Song[] = [];
  for (const item of list) {
    if (!isObject(item) || !Array.isArray(item.Verses)) continue;
    const sections: SongSection[] = [];
    for (const verse of item.Verses) {
      const body = clean(isObject(verse) ? textOf(verse.Text) : '');
      if (body !== '') sections.push({ tag: `V${sections.length + 1}`, text: body });
    }
    if (sections.length === 0) continue;
    const own = clean(textOf(item.Text)).split('\n')[0];
    const song: Song = { ...newSong(own || sections[0].text.split('\n')[0], sections), keepSlides: true };
    if (item.Author !== undefined && item.Author !== null) song.author = String(item.Author);
    songs.push(song);
  }
  return songs;
}

const SONG_ENTRY = /^song_(\d+)\.json$/i;
const baseName = (name: string) => name.slice(name.lastIndexOf('/') + 1);

/** A ".vpagd" or ".zip" package: its song entries in ascending number. */
export async function readVideoPsalmPackage(bytes: Uint8Array, options: ZipOptions = {}): Promise<Song[]> {
  const entries = await readZip(bytes, { ...options, want: (name) => SONG_ENTRY.test(baseName(name)) });
  const numbered = entries.map((e) => ({ n: Number(SONG_ENTRY.exec(baseName(e.name))![1]), bytes: e.bytes }));
  numbered.sort((a, b) => a.n - b.n);
  const decoder = new TextDecoder('utf-8');
  return numbered.flatMap((e) => readVideoPsalm(decoder.decode(e.bytes)));
}
