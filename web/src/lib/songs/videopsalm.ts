// VideoPsalm songs: a relaxed JSON text (unquoted keys, raw line breaks in strings), alone or as
// "Song_N.json" entries of a zip package.

import { noPause, type Pace } from '../pace';
import { TAG } from './html';
import { MAX_PACKAGE, MAX_SONG } from './limits';
import { readZip, type ZipOptions } from './zip';
import { newSong, type Song, type SongSection } from './types';

// One token at a time: a double-quoted string (to its closing quote, or to the end of a text that
// never closes it), or a name with the blanks and colon after it when it is a key. Everything
// between tokens is copied as it is.
const TOKEN = /"([^"\\]*(?:\\[\s\S][^"\\]*)*)("?)|([A-Za-z_$][A-Za-z0-9_$]*)(\s*:)?/g;
// Inside a string: an escape is kept whole, raw line feeds and tabs become escapes, raw carriage
// returns go.
const RAW = /\\[\s\S]|[\n\t\r]/g;
const raw = (c: string) => (c === '\n' ? '\\n' : c === '\t' ? '\\t' : c === '\r' ? '' : c);

const STEP_TOKENS = 4096;

// The rewrite into `out`, stopping after every few thousand tokens so a songbook's text can be
// rewritten in steps.
function* rewrite(text: string, out: string[]): Generator<void> {
  const token = new RegExp(TOKEN);
  let at = 0;
  let count = 0;
  for (let m = token.exec(text); m; m = token.exec(text)) {
    const [whole, inside, close, name, colon] = m;
    out.push(text.slice(at, m.index));
    if (inside !== undefined) out.push(`"${inside.replace(RAW, raw)}${close}`);
    else out.push(colon !== undefined ? JSON.stringify(name) + colon : whole);
    at = token.lastIndex;
    if (++count % STEP_TOKENS === 0) yield;
  }
  out.push(text.slice(at));
}

/** Relaxed JSON as strict JSON, in one pass. */
export function strictJson(text: string): string {
  const out: string[] = [];
  for (const _ of rewrite(text, out));
  return out.join('');
}

function clean(text: string): string {
  return text
    .replace(TAG, '')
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

export async function readVideoPsalm(text: string, pace: Pace = noPause): Promise<Song[]> {
  const strict: string[] = [];
  for (const _ of rewrite(text.replace(/^\uFEFF/, ''), strict)) await pace();
  let value: Json;
  try {
    value = JSON.parse(strict.join(''));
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
    await pace();
  }
  return songs;
}

const SONG_ENTRY = /^song_(\d+)\.json$/i;
const baseName = (name: string) => name.slice(name.lastIndexOf('/') + 1);

/**
 * A ".vpagd" or ".zip" package: its song entries in ascending number. A song entry that unpacks
 * past a song's size, or entries past a package's together, fail it (TooLarge).
 */
export async function readVideoPsalmPackage(bytes: Uint8Array, options: ZipOptions = {}): Promise<Song[]> {
  const entries = await readZip(bytes, {
    maxEntry: MAX_SONG,
    maxTotal: MAX_PACKAGE,
    ...options,
    want: (name) => SONG_ENTRY.test(baseName(name)),
  });
  const numbered = entries.map((e) => ({ n: Number(SONG_ENTRY.exec(baseName(e.name))![1]), bytes: e.bytes }));
  numbered.sort((a, b) => a.n - b.n);
  const decoder = new TextDecoder('utf-8');
  const songs: Song[] = [];
  for (const e of numbered) songs.push(...(await readVideoPsalm(decoder.decode(e.bytes), options.pace)));
  return songs;
}
