// The song catalog and the songbook as one list of entries: what the catalog panel shows, searches
// and turns into songs and tracks. Both come from outside (a remote site, a file made elsewhere),
// so every field is checked for its type and shown as text only.
import { decodeEntities, lyricsFromHtml } from './html';
import { readCatalog } from './text';
import type { Song } from './types';

export interface CatalogEntry {
  key: string;
  title: string;
  audioUrl?: string;
  durationS?: number;
  lyrics: string;
}

/** Lower case; every run of characters other than a-z and 0-9 one blank; trimmed. */
export function normalise(text: string): string {
  return text
    .toLowerCase()
    .replace(/[^a-z0-9]+/g, ' ')
    .trim();
}

/** A title less its trailing number (a blank and one to four digits at its end). */
function withoutTrailingNumber(title: string): string {
  return title.replace(/ \d{1,4}$/, '');
}

function dropRepeatedTitle(lyrics: string, title: string): string {
  const nl = lyrics.indexOf('\n');
  const first = nl < 0 ? lyrics : lyrics.slice(0, nl);
  const line = normalise(first).replace(/\d+$/, '').trim();
  const name = normalise(withoutTrailingNumber(title));
  if (line === '' || line !== name) return lyrics;
  return nl < 0 ? '' : lyrics.slice(nl + 1).replace(/^\n+/, '');
}

const isText = (v: unknown): v is string => typeof v === 'string';

// The catalog's ids are the site's post numbers; text is taken as it is.
function idOf(v: unknown): string | null {
  if (isText(v)) return v;
  return typeof v === 'number' && Number.isSafeInteger(v) ? String(v) : null;
}

/**
 * The catalog's songs as entries; a row whose id (a number or text), title, lyrics or link is
 * anything else (the core passes what the site sent, null included) is left out.
 */
export function catalogEntries(rows: unknown): CatalogEntry[] {
  if (!Array.isArray(rows)) return [];
  const out: CatalogEntry[] = [];
  for (const r of rows as Record<string, unknown>[]) {
    if (typeof r !== 'object' || r === null) continue;
    const id = idOf(r.id);
    if (id === null || !isText(r.title) || !isText(r.lyrics_html) || !isText(r.link)) continue;
    const title = decodeEntities(r.title).trim();
    const e: CatalogEntry = {
      key: `veyra:${id}`,
      title,
      lyrics: dropRepeatedTitle(lyricsFromHtml(r.lyrics_html), title),
    };
    if (isText(r.url) && r.url) e.audioUrl = r.url;
    if (typeof r.duration_s === 'number' && Number.isFinite(r.duration_s)) e.durationS = r.duration_s;
    out.push(e);
  }
  return out;
}

interface SongbookRead {
  name: string | null;
  entries: CatalogEntry[];
  // Songs left out because an entry was not an object or a field of it was not text.
  skipped: number;
}

/**
 * A songbook's text as entries. Two songs with one title are both kept (the second key gets
 * " (2)", the third " (3)"...). Throws on text that is not a songbook.
 */
export function songbookEntries(text: string): SongbookRead {
  if (text.trim() === '') return { name: null, entries: [], skipped: 0 };
  const doc: unknown = JSON.parse(text);
  if (typeof doc !== 'object' || doc === null || !Array.isArray((doc as { songs?: unknown }).songs))
    throw new Error('This is not a songbook file.');
  const d = doc as { name?: unknown; songs: unknown[] };
  const seen = new Map<string, number>();
  const entries: CatalogEntry[] = [];
  let skipped = 0;
  for (const s of d.songs) {
    if (typeof s !== 'object' || s === null || Array.isArray(s)) {
      skipped++;
      continue;
    }
    const o = s as Record<string, unknown>;
    const optional = (v: unknown) => v === undefined || v === null || isText(v);
    if (!isText(o.title) || !optional(o.audioUrl) || !optional(o.lyrics)) {
      skipped++;
      continue;
    }
    const n = (seen.get(o.title) ?? 0) + 1;
    seen.set(o.title, n);
    const e: CatalogEntry = {
      key: n === 1 ? `songbook:${o.title}` : `songbook:${o.title} (${n})`,
      title: o.title,
      lyrics: isText(o.lyrics) ? o.lyrics : '',
    };
    if (isText(o.audioUrl) && o.audioUrl) e.audioUrl = o.audioUrl;
    entries.push(e);
  }
  return { name: isText(d.name) && d.name.trim() ? d.name : null, entries, skipped };
}

/** Title matches first, in catalog order, then the entries whose title and lyrics hold every word. */
export function searchEntries<E extends CatalogEntry>(entries: readonly E[], query: string, index?: SearchIndex): E[] {
  const words = normalise(query).split(' ').filter(Boolean);
  if (words.length === 0) return entries.slice();
  const idx = index ?? searchIndex(entries);
  const first: E[] = [];
  const then: E[] = [];
  entries.forEach((e, i) => {
    const t = idx.titles[i];
    if (words.every((w) => t.includes(w))) first.push(e);
    else if (words.every((w) => idx.all[i].includes(w))) then.push(e);
  });
  return first.concat(then);
}

interface SearchIndex {
  titles: string[];
  all: string[];
}

/** The normalised texts a search reads, made once per list rather than once per keystroke. */
export function searchIndex(entries: readonly CatalogEntry[]): SearchIndex {
  const titles = entries.map((e) => normalise(e.title));
  return { titles, all: entries.map((e, i) => `${titles[i]} ${normalise(e.lyrics)}`) };
}

/** The entry as a library song, or null when its lyrics give no section. */
export function entryToSong(e: CatalogEntry): Song | null {
  const song = readCatalog(e.lyrics, withoutTrailingNumber(e.title));
  if (song.sections.length === 0) return null;
  song.source = e.key;
  if (e.audioUrl) song.trackUrl = e.audioUrl;
  return song;
}

/** The whole catalog-to-songs conversion: the catalog's rows become library songs. */
export function catalogSongs(rows: unknown): Song[] {
  return catalogEntries(rows)
    .filter((e) => e.lyrics)
    .map(entryToSong)
    .filter((s): s is Song => s !== null);
}

export interface Have {
  // `source` of every library song.
  songSources: ReadonlySet<string>;
  // `source_url` of every media item.
  trackUrls: ReadonlySet<string>;
  // Keys of the downloads running or queued.
  progress: ReadonlySet<string>;
}

interface GetPlan {
  songs: Song[];
  tracks: { key: string; url: string; title: string }[];
}

/** What a Get of these entries adds: songs not yet in the library and the tracks to fetch. */
export function planGet(entries: readonly CatalogEntry[], have: Have): GetPlan {
  const songs: Song[] = [];
  const tracks: GetPlan['tracks'] = [];
  const queued = new Set(have.progress);
  for (const e of entries) {
    if (e.lyrics && !have.songSources.has(e.key)) {
      const s = entryToSong(e);
      if (s) songs.push(s);
    }
    const url = e.audioUrl;
    if (!url || have.trackUrls.has(url) || queued.has(url)) continue;
    queued.add(url);
    tracks.push({ key: url, url, title: e.title });
  }
  return { songs, tracks };
}

/** Entries that still lack their song (when they have lyrics) or their track. */
export function missing(entries: readonly CatalogEntry[], have: Have): CatalogEntry[] {
  return entries.filter(
    (e) =>
      (e.lyrics !== '' && !have.songSources.has(e.key)) ||
      (e.audioUrl !== undefined && !have.trackUrls.has(e.audioUrl)),
  );
}

export const GET_ALL_ASK_ABOVE = 25;

// The file-sharing service's file pages: an address that shows a page, not the audio itself.
const SHARE_PAGE = /mediafire\.com\/file\//i;

/** Whether the address can be played in the page (a file-sharing page cannot until downloaded). */
export function playableInPage(url: string): boolean {
  return !SHARE_PAGE.test(url);
}

export function plural(n: number, word: string): string {
  return `${n} ${word}${n === 1 ? '' : 's'}`;
}
