// Service files: the manifest an order of service leaves the computer in, and its way back. A
// file from elsewhere is outside input: only known fields of the right types are taken from it, a
// look field that fails takes the default look's value, and songs and items that would break the
// Service page are left out and counted.
import { defaultLook, type OutputTheme } from '../../slides/look';
import { isLookPaint } from '../../slides/paint';
import { MAX_SONG, sizeText } from '../songs/limits';
import type { Song } from '../songs/types';
import { missingSentence, type ItemMedia } from './itemMedia';
import {
  cutText,
  isItemKind,
  libraryForStorage,
  newId,
  type Agenda,
  type AgendaItem,
  type ItemBackground,
  type SongLibrary,
} from './library';

const FORMAT = 'orvane-service';
export const NOT_A_SERVICE = 'This is not an Orvane service file.';
export const EXTENSIONS = { local: 'orvaneservice', bundle: 'orvanebundle' } as const;

export type ExportKind = 'local' | 'bundle';

interface ServiceFile {
  format: typeof FORMAT;
  version: 1;
  kind: ExportKind;
  exportedAt: string;
  agenda: Agenda;
  songs: Song[];
  theme: (Partial<OutputTheme> & { bgMedia?: string }) | null;
}

const FILE_NAME = /^[A-Za-z0-9._-]{1,120}$/;

function isMediaFileName(name: string): boolean {
  return FILE_NAME.test(name) && !name.startsWith('.');
}

// The look's background as "backgrounds/<file>", or null when it has none that can travel.
export function mediaReference(theme: Partial<OutputTheme> | null | undefined): string | null {
  if (!theme || (theme.bgKind !== 'image' && theme.bgKind !== 'video')) return null;
  if (typeof theme.bgFile === 'string' && theme.bgFile !== '')
    return isMediaFileName(theme.bgFile) ? `backgrounds/${theme.bgFile}` : null;
  if (typeof theme.bgId === 'string' && theme.bgId !== '') {
    const name = `${theme.bgId}${theme.bgKind === 'video' ? '.mp4' : '.jpg'}`;
    return isMediaFileName(name) ? `backgrounds/${name}` : null;
  }
  return null;
}

export function buildManifest(
  kind: ExportKind,
  agenda: Agenda,
  library: SongLibrary,
  theme: Partial<OutputTheme> | null,
  now: number,
): { manifest: ServiceFile; media: string[] } {
  const used = new Set(agenda.items.filter((i) => i.kind === 'song').map((i) => i.songId));
  const songs = kind === 'bundle' ? library.songs.filter((s) => used.has(s.id)) : [];
  let out: ServiceFile['theme'] = null;
  const media: string[] = [];
  if (theme) {
    out = { ...theme };
    const ref = mediaReference(theme);
    if (ref) {
      out.bgMedia = ref;
      if (theme.bgKind === 'video') out.video = '';
      else out.image = '';
      media.push(ref);
    }
  }
  return {
    manifest: {
      format: FORMAT,
      version: 1,
      kind,
      exportedAt: new Date(now).toISOString(),
      // As the library stores it: an item background by its file's name, never this run's address.
      agenda: libraryForStorage({ ...library, agendas: [agenda] }).agendas[0],
      songs,
      theme: out,
    },
    media,
  };
}

export function proposedName(agendaName: string, kind: ExportKind): string {
  return `${agendaName.replace(/[\\/:*?"<>|]/g, '-')}.${EXTENSIONS[kind]}`;
}

export function exportNotice(kind: ExportKind, songs: number, background: boolean): string {
  if (kind === 'local') return 'Service saved. It opens on this computer.';
  return `Bundle saved with ${songs} song${songs === 1 ? '' : 's'}${background ? ' and the background' : ''}.`;
}

// --- the checks of a file from elsewhere ------------------------------------------------------------

function isRecord(v: unknown): v is Record<string, unknown> {
  return typeof v === 'object' && v !== null && !Array.isArray(v);
}

const str = (v: unknown): v is string => typeof v === 'string';
const num = (v: unknown): v is number => typeof v === 'number' && Number.isFinite(v);

// Text fields are bounded: a service file's look goes into every slide drawn.
const MAX_TEXT = 4000;
// A logo or corner picture: a PNG data address, at most 2 MiB of text.
const MAX_PICTURE = 2 * 1024 * 1024;
const PNG_DATA = /^data:image\/png;base64,[A-Za-z0-9+/]+={0,2}$/;
const ID = /^[A-Za-z0-9_-]{1,120}$/;

function isPngData(v: unknown): v is string {
  return str(v) && v.length <= MAX_PICTURE && PNG_DATA.test(v);
}

type Check = (v: unknown) => boolean;

const inRange =
  (lo: number, hi: number): Check =>
  (v) =>
    num(v) && v >= lo && v <= hi;
const oneOf =
  (...allowed: string[]): Check =>
  (v) =>
    str(v) && allowed.includes(v);
const boundedText: Check = (v) => str(v) && v.length <= MAX_TEXT;

const THEME_CHECKS: Record<string, Check> = {
  bgKind: oneOf('gradient', 'image', 'video'),
  gradient: (v) => isLookPaint('gradient', v),
  // Addresses of this computer's files come only through bgMedia. A poster is a picture on a
  // server: a file may not make a window fetch one, so an imported look shows none until its own
  // stock background is picked again here.
  image: (v) => v === '',
  video: (v) => v === '',
  videoPoster: (v) => v === '',
  overlay: inRange(0, 1),
  textColor: (v) => isLookPaint('textColor', v),
  accent: (v) => isLookPaint('accent', v),
  font: oneOf('serif', 'sans'),
  textScale: inRange(0.6, 2.2),
  churchName: (v) => str(v) && v.length <= 200,
  logoImage: (v) => v === '' || isPngData(v),
  bgId: (v) => str(v) && ID.test(v),
  bgFile: (v) => str(v) && isMediaFileName(v),
  bgMedia: (v) => str(v) && v.startsWith('backgrounds/') && isMediaFileName(v.slice('backgrounds/'.length)),
};

function safeCorner(v: unknown): Record<string, unknown> | null {
  if (!isRecord(v)) return null;
  if (v.kind === 'none') return { kind: 'none' };
  const size = v.size === undefined ? undefined : inRange(1, 1000)(v.size) ? v.size : null;
  if (size === null) return null;
  if (v.kind === 'text' && boundedText(v.text)) return { kind: 'text', text: v.text, ...(size ? { size } : {}) };
  if (v.kind === 'image' && isPngData(v.image)) return { kind: 'image', image: v.image, ...(size ? { size } : {}) };
  return null;
}

// The look of a service file, field by field: what fails takes the default look's value.
export function safeTheme(v: unknown): (Partial<OutputTheme> & { bgMedia?: string }) | null {
  if (!isRecord(v)) return null;
  const out: Record<string, unknown> = {};
  const fallback = defaultLook as unknown as Record<string, unknown>;
  for (const [key, check] of Object.entries(THEME_CHECKS)) {
    if (!(key in v)) continue;
    if (check(v[key])) out[key] = v[key];
    else if (fallback[key] !== undefined) out[key] = fallback[key];
  }
  if ('corners' in v) {
    const corners: Record<string, unknown> = {};
    if (isRecord(v.corners))
      for (const key of ['tl', 'tr', 'bl', 'br']) {
        const c = safeCorner(v.corners[key]);
        if (c) corners[key] = c;
      }
    out.corners = corners;
  }
  return out as Partial<OutputTheme> & { bgMedia?: string };
}

// An item's own background: the same checks; a field that fails is dropped.
function safeBackground(v: unknown): ItemBackground | undefined {
  if (!isRecord(v)) return undefined;
  const out: Record<string, unknown> = {};
  for (const key of ['bgKind', 'videoPoster', 'bgId', 'bgFile', 'overlay'] as const)
    if (key in v && THEME_CHECKS[key](v[key])) out[key] = v[key];
  if (out.bgKind === 'gradient') delete out.bgKind;
  if (str(v.title) && v.title.length <= 200) out.title = v.title;
  return out.bgKind ? (out as ItemBackground) : undefined;
}

// What a service uses, and so what an imported one keeps: a file past these is made to hold the
// console (a title of fifteen million characters is drawn in the order of service, saved with the
// library and sent to the output). Titles and bodies are cut to their bound; other texts (a
// reference, an id) past theirs are no such thing, and their item is left out.
const MAX_TITLE = 300;
const MAX_BODY = 5000;
const MAX_FIELD = 300;
const MAX_ITEMS = 500;
const MAX_SONGS = 500;
// The core refuses a larger file; checked again before it is parsed.
const MAX_MANIFEST = 8 * 1024 * 1024;
const TOO_LARGE = 'This service file is larger than 8 MiB.';

interface Cuts {
  titles: number;
  bodies: number;
}

function bounded(text: string, max: number, cuts: Cuts, key: keyof Cuts): string {
  if (text.length > max) cuts[key]++;
  return cutText(text, max);
}

const optional =
  (check: Check): Check =>
  (v) =>
    v === undefined || check(v);

function songSize(v: Record<string, unknown>): number {
  let n = 0;
  for (const key of ['id', 'title', 'author', 'source', 'trackUrl']) if (str(v[key])) n += v[key].length;
  for (const s of v.sections as { tag: string; text: string }[]) n += s.tag.length + s.text.length;
  for (const t of (v.order ?? []) as string[]) n += t.length;
  return n;
}

const BIG = Symbol('big');

function safeSong(v: unknown, cuts: Cuts = { titles: 0, bodies: 0 }): Song | null | typeof BIG {
  if (!isRecord(v) || !str(v.id) || !str(v.title) || !Array.isArray(v.sections)) return null;
  if (!v.sections.every((s) => isRecord(s) && str(s.tag) && str(s.text))) return null;
  const order = v.order === undefined ? [] : v.order;
  if (!Array.isArray(order) || !order.every(str)) return null;
  if (![v.author, v.source, v.trackUrl].every(optional(str))) return null;
  if (v.keepSlides !== undefined && v.keepSlides !== true) return null;
  if (songSize(v) > MAX_SONG) return BIG;
  const song: Song = {
    id: v.id,
    title: bounded(v.title, MAX_TITLE, cuts, 'titles'),
    sections: (v.sections as { tag: string; text: string }[]).map((s) => ({ tag: s.tag, text: s.text })),
    order: order as string[],
  };
  if (str(v.author)) song.author = v.author;
  if (v.keepSlides === true) song.keepSlides = true;
  if (str(v.source)) song.source = v.source;
  if (str(v.trackUrl)) song.trackUrl = v.trackUrl;
  return song;
}

const field: Check = (v) => str(v) && v.length <= MAX_FIELD;

const ITEM_FIELDS: Record<string, Check> = {
  songId: field,
  reference: field,
  translation: field,
  perSlide: oneOf('fit', '1', '2', '3'),
  body: str,
  mediaId: field,
  bgAudioId: field,
  bgLoop: (v) => typeof v === 'boolean',
};

function safeItem(v: unknown, cuts: Cuts = { titles: 0, bodies: 0 }): AgendaItem | null {
  if (!isRecord(v) || !isItemKind(v.kind) || !str(v.title)) return null;
  const item: Record<string, unknown> = { id: field(v.id) ? v.id : '', kind: v.kind };
  for (const [key, check] of Object.entries(ITEM_FIELDS)) {
    if (v[key] === undefined) continue;
    if (!check(v[key])) return null;
    item[key] = v[key];
  }
  item.title = bounded(v.title, MAX_TITLE, cuts, 'titles');
  if (str(item.body)) item.body = bounded(item.body, MAX_BODY, cuts, 'bodies');
  if (v.bg !== undefined) {
    const bg = safeBackground(v.bg);
    if (bg) item.bg = bg;
  }
  return item as unknown as AgendaItem;
}

export interface ReadService {
  name: string | null;
  date: string | null;
  items: AgendaItem[];
  songs: Song[];
  theme: ReturnType<typeof safeTheme>;
  // Left out for fields of the wrong type.
  badSongs: number;
  badItems: number;
  // Left out past MAX_ITEMS and MAX_SONGS, and songs larger than a song is.
  pastItems: number;
  pastSongs: number;
  bigSongs: number;
  // Titles and bodies cut to their bound.
  cuts: Cuts;
  // As the file has them (for the notice).
  fileItems: number;
  fileSongs: number;
}

export function readService(text: string): ReadService {
  if (text.length > MAX_MANIFEST) throw new Error(TOO_LARGE);
  let v: unknown;
  try {
    v = JSON.parse(text);
  } catch {
    throw new Error(NOT_A_SERVICE);
  }
  if (!isRecord(v) || v.format !== FORMAT || !isRecord(v.agenda) || !Array.isArray(v.agenda.items))
    throw new Error(NOT_A_SERVICE);
  const rawItems = v.agenda.items as unknown[];
  const rawSongs = Array.isArray(v.songs) ? (v.songs as unknown[]) : [];
  const cuts: Cuts = { titles: 0, bodies: 0 };
  const items = rawItems
    .slice(0, MAX_ITEMS)
    .map((i) => safeItem(i, cuts))
    .filter((i): i is AgendaItem => i !== null);
  const read = rawSongs.slice(0, MAX_SONGS).map((s) => safeSong(s, cuts));
  const songs = read.filter((s): s is Song => s !== null && s !== BIG);
  const bigSongs = read.filter((s) => s === BIG).length;
  const pastItems = Math.max(0, rawItems.length - MAX_ITEMS);
  const pastSongs = Math.max(0, rawSongs.length - MAX_SONGS);
  const name = str(v.agenda.name) && v.agenda.name.length <= 500 ? v.agenda.name : null;
  const date = str(v.agenda.date) && /^\d{4}-\d{2}-\d{2}$/.test(v.agenda.date) ? v.agenda.date : null;
  return {
    name: name || null,
    date,
    items,
    songs,
    theme: safeTheme(v.theme),
    badItems: rawItems.length - pastItems - items.length,
    badSongs: rawSongs.length - pastSongs - bigSongs - songs.length,
    pastItems,
    pastSongs,
    bigSongs,
    cuts,
    fileItems: rawItems.length,
    fileSongs: rawSongs.length,
  };
}

interface Merged {
  library: SongLibrary;
  name: string;
  missing: string[];
}

export function mergeService(
  lib: SongLibrary,
  file: ReadService,
  now: number,
  id: () => string = () => newId(now),
): Merged {
  const songs = lib.songs.slice();
  const map = new Map<string, string>();
  // Titles and ids of the library as it grows, looked up once each (a library holds thousands).
  const byTitle = new Map<string, string>();
  const ids = new Set<string>();
  const note = (s: Song) => {
    const key = s.title.trim().toLowerCase();
    if (!byTitle.has(key)) byTitle.set(key, s.id);
    ids.add(s.id);
  };
  songs.forEach(note);
  // Two songs of the file under one id: items that name it mean the first, as the library reads
  // its own.
  const claim = (fileId: string, to: string) => {
    if (!map.has(fileId)) map.set(fileId, to);
  };
  for (const s of file.songs) {
    const same = byTitle.get(s.title.trim().toLowerCase());
    if (same !== undefined) {
      claim(s.id, same);
      continue;
    }
    const added = ids.has(s.id) ? { ...s, id: id() } : s;
    claim(s.id, added.id);
    songs.push(added);
    note(added);
  }
  const missing: string[] = [];
  const items = file.items.map((it) => {
    const copy: AgendaItem = { ...it, id: id() };
    if (copy.kind === 'song') {
      if (copy.songId !== undefined) copy.songId = map.get(copy.songId) ?? copy.songId;
      if (copy.songId === undefined || !ids.has(copy.songId)) missing.push(copy.title);
    }
    return copy;
  });
  let name = file.name ?? 'Imported service';
  if (lib.agendas.some((a) => a.name === name)) name += ' (imported)';
  const date = file.date ?? new Date(now).toISOString().slice(0, 10);
  const agenda: Agenda = { id: id(), name, date, items };
  return {
    library: { ...lib, songs, agendas: [agenda, ...lib.agendas], currentAgendaId: agenda.id },
    name,
    missing,
  };
}

// `missingMedia`: the imported items whose media are not on this computer.
export function importNotice(
  file: ReadService,
  missing: string[],
  missingMedia: readonly ItemMedia[] = [],
): { level: 'warning' | 'success'; text: string } {
  let text = `Imported ${file.name ?? 'Imported service'} (${file.fileItems} items${
    file.fileSongs ? `, ${file.fileSongs} songs` : ''
  }).`;
  const left = file.badItems + file.badSongs;
  if (left) {
    const parts = [];
    if (file.badItems) parts.push(`${file.badItems} item${file.badItems === 1 ? '' : 's'}`);
    if (file.badSongs) parts.push(`${file.badSongs} song${file.badSongs === 1 ? '' : 's'}`);
    text += ` Left out ${parts.join(' and ')} that this version cannot read.`;
  }
  const { titles, bodies } = file.cuts;
  if (titles || bodies) {
    const parts = [];
    if (titles) parts.push(`${titles} title${titles === 1 ? '' : 's'} to ${MAX_TITLE} characters`);
    if (bodies) parts.push(`${bodies} text${bodies === 1 ? '' : 's'} to ${MAX_BODY} characters`);
    text += ` Cut ${parts.join(' and ')}.`;
  }
  if (file.pastItems) text += ` Left out the ${file.pastItems} items after the first ${MAX_ITEMS}.`;
  if (file.pastSongs) text += ` Left out the ${file.pastSongs} songs after the first ${MAX_SONGS}.`;
  if (file.bigSongs)
    text += ` Left out ${file.bigSongs} song${file.bigSongs === 1 ? '' : 's'} larger than ${sizeText(MAX_SONG)}.`;
  const shortened = titles + bodies + file.pastItems + file.pastSongs + file.bigSongs;
  if (missing.length) text += ` Songs not on this computer: ${missing.join(', ')}. Use a bundle to bring them.`;
  text += missingSentence(missingMedia);
  return { level: left || shortened || missing.length || missingMedia.length ? 'warning' : 'success', text };
}
