// The operator's library document: songs, orders of service and the one open on the Service page.
// The console owns it; the core stores its text as received. Everything here is pure: reading a
// stored text, the ids, and the edits the Service page makes (each returns a new document).
import type { OutputTheme } from '../../slides/look';
import type { Song } from '../songs/types';

export type ItemKind = 'song' | 'scripture' | 'text' | 'logo' | 'blank' | 'sermon' | 'video' | 'audio';

export type PerSlide = 'fit' | '1' | '2' | '3';

// An item's own background: the picture or video part of a look, with a title to show.
export type ItemBackground = Partial<
  Pick<OutputTheme, 'bgKind' | 'image' | 'video' | 'videoPoster' | 'bgId' | 'bgFile' | 'overlay'>
> & { title?: string };

export interface AgendaItem {
  id: string;
  kind: ItemKind;
  title: string;
  songId?: string;
  reference?: string;
  translation?: string;
  perSlide?: PerSlide;
  body?: string;
  mediaId?: string;
  bg?: ItemBackground;
  bgAudioId?: string;
  bgLoop?: boolean;
}

export interface Agenda {
  id: string;
  name: string;
  date: string;
  items: AgendaItem[];
}

export interface SongLibrary {
  version: 1;
  songs: Song[];
  agendas: Agenda[];
  currentAgendaId: string | null;
}

export interface KindInfo {
  kind: ItemKind;
  // The add button's label and the kind's name (the title of an item added without one).
  name: string;
  title: string;
  icon: 'music' | 'book-open' | 'file-text' | 'image' | 'eye-off' | 'mic' | 'film' | 'audio-lines';
}

export const KINDS: Record<ItemKind, KindInfo> = {
  song: { kind: 'song', name: 'Song', title: 'Song', icon: 'music' },
  scripture: { kind: 'scripture', name: 'Scripture', title: 'Scripture reading', icon: 'book-open' },
  text: { kind: 'text', name: 'Text / announcement', title: 'Announcements', icon: 'file-text' },
  logo: { kind: 'logo', name: 'Logo', title: 'Logo', icon: 'image' },
  blank: { kind: 'blank', name: 'Blackout', title: 'Blackout', icon: 'eye-off' },
  sermon: { kind: 'sermon', name: 'Sermon (AI listens)', title: 'Sermon', icon: 'mic' },
  video: { kind: 'video', name: 'Video', title: 'Video', icon: 'film' },
  audio: { kind: 'audio', name: 'Audio', title: 'Audio', icon: 'audio-lines' },
};

export const ITEM_KINDS = Object.keys(KINDS) as ItemKind[];

export function isItemKind(v: unknown): v is ItemKind {
  return typeof v === 'string' && Object.prototype.hasOwnProperty.call(KINDS, v);
}

// The title an item gets when added without one: the kind's name less its part in parentheses.
export function defaultTitle(kind: ItemKind): string {
  return KINDS[kind].name.replace(/\s*\(.*\)\s*$/, '');
}

const BASE36 = '0123456789abcdefghijklmnopqrstuvwxyz';

function randomBase36(n: number, random: () => number): string {
  let s = '';
  for (let i = 0; i < n; i++) s += BASE36[Math.floor(random() * 36) % 36];
  return s;
}

// Library ids: the time in milliseconds in base 36 and five random characters.
export function newId(now: number = Date.now(), random: () => number = Math.random): string {
  return now.toString(36) + randomBase36(5, random);
}

// Items added from the Media page: eight random characters.
export function newMediaItemId(random: () => number = Math.random): string {
  return randomBase36(8, random);
}

export function emptyLibrary(): SongLibrary {
  return { version: 1, songs: [], agendas: [], currentAgendaId: null };
}

export type Loaded = { ok: true; library: SongLibrary } | { ok: false; error: string };

function isRecord(v: unknown): v is Record<string, unknown> {
  return typeof v === 'object' && v !== null && !Array.isArray(v);
}

// The stored text as a library: blank is the empty library; `songs` and `agendas` are taken when
// they are arrays; other keys go. Text that is not a JSON object is a failure (the caller then
// never saves, so the stored file stays as it was).
export function readLibrary(text: string | null | undefined): Loaded {
  if (text == null || text.trim() === '') return { ok: true, library: emptyLibrary() };
  let v: unknown;
  try {
    v = JSON.parse(text);
  } catch (e) {
    return { ok: false, error: e instanceof Error ? e.message : String(e) };
  }
  if (!isRecord(v)) return { ok: false, error: 'the library is not a JSON object' };
  const current = v.currentAgendaId;
  return {
    ok: true,
    library: {
      version: 1,
      songs: Array.isArray(v.songs) ? (v.songs as Song[]) : [],
      agendas: Array.isArray(v.agendas) ? (v.agendas as Agenda[]) : [],
      currentAgendaId: typeof current === 'string' ? current : null,
    },
  };
}

export function currentAgenda(lib: SongLibrary): Agenda | null {
  return lib.agendas.find((a) => a.id === lib.currentAgendaId) ?? null;
}

export function utcDate(now: number): string {
  return new Date(now).toISOString().slice(0, 10);
}

function withAgenda(lib: SongLibrary, agenda: Agenda): SongLibrary {
  return { ...lib, agendas: lib.agendas.map((a) => (a.id === agenda.id ? agenda : a)) };
}

// A new order of service, or a copy of `from` (every item with a new id), first and current.
export function newAgenda(
  lib: SongLibrary,
  now: number,
  from?: Agenda,
  id: () => string = () => newId(now),
): SongLibrary {
  const agenda: Agenda = {
    id: id(),
    name: `Sunday service ${utcDate(now)}`,
    date: utcDate(now),
    items: from ? from.items.map((it) => ({ ...it, id: id() })) : [],
  };
  return { ...lib, agendas: [agenda, ...lib.agendas], currentAgendaId: agenda.id };
}

export function updateAgenda(lib: SongLibrary, change: (a: Agenda) => Agenda): SongLibrary {
  const a = currentAgenda(lib);
  return a ? withAgenda(lib, change(a)) : lib;
}

export function makeItem(kind: ItemKind, id: string, title?: string, own: Partial<AgendaItem> = {}): AgendaItem {
  const base: AgendaItem = { id, kind, title: title || defaultTitle(kind) };
  if (kind === 'scripture') base.reference = '';
  if (kind === 'text') base.body = '';
  if (kind === 'audio') base.bgLoop = false;
  return { ...base, ...own };
}

// Inserted right after the selected item, at the end when none is selected.
export function insertItem(items: AgendaItem[], item: AgendaItem, selectedId: string | null): AgendaItem[] {
  const at = selectedId ? items.findIndex((i) => i.id === selectedId) : -1;
  if (at < 0) return [...items, item];
  return [...items.slice(0, at + 1), item, ...items.slice(at + 1)];
}

// Dragging `from` onto `to`: taken out, then put at the index the target had before (so an item
// dragged down lands after its target, one dragged up before it).
export function dragItem(items: AgendaItem[], from: number, to: number): AgendaItem[] {
  if (from === to || from < 0 || to < 0 || from >= items.length || to >= items.length) return items;
  const out = items.slice();
  const [moved] = out.splice(from, 1);
  out.splice(to, 0, moved);
  return out;
}

export function moveItem(items: AgendaItem[], index: number, step: -1 | 1): AgendaItem[] {
  const to = index + step;
  if (index < 0 || to < 0 || to >= items.length) return items;
  const out = items.slice();
  [out[index], out[to]] = [out[to], out[index]];
  return out;
}

// The changed keys merged into the item; a key set to undefined is removed.
export function editItem(item: AgendaItem, patch: Partial<AgendaItem>): AgendaItem {
  const out: Record<string, unknown> = { ...item };
  for (const [k, v] of Object.entries(patch)) {
    if (v === undefined) delete out[k];
    else out[k] = v;
  }
  return out as unknown as AgendaItem;
}

// The titles a reading has before the operator names it: the kind's name that the add button
// gives it, and the longer one that older libraries and service files carry.
const FIRST_READING_TITLES: ReadonlySet<string> = new Set([defaultTitle('scripture'), KINDS.scripture.title]);

// A reference chosen in the picker also becomes the title while the title is still a first one,
// empty, or the old reference; a title the operator typed is kept.
export function referencePatch(item: AgendaItem, reference: string): Partial<AgendaItem> {
  const t = item.title.trim();
  const retitle = t === '' || FIRST_READING_TITLES.has(t) || t === (item.reference ?? '').trim();
  return retitle ? { reference, title: reference } : { reference };
}

export function mediaPatch(item: AgendaItem, media: { id: string; title: string }): Partial<AgendaItem> {
  const t = item.title;
  const retitle = t === 'Video' || t === 'Audio' || t === '';
  return retitle ? { mediaId: media.id, title: media.title } : { mediaId: media.id };
}

// The backgrounds panel's status after a pick ("Background: Misty Peaks by A. Lee (Pexels).") as
// the item background's title; null for any other status.
export function backgroundTitle(status: string): string | null {
  if (!status.startsWith('Background: ')) return null;
  let t = status.slice('Background: '.length);
  const by = t.indexOf(' by ');
  if (by >= 0) t = t.slice(0, by);
  if (t.endsWith('.')) t = t.slice(0, -1);
  return t;
}

// What the item's background line shows.
export function backgroundLine(bg: ItemBackground | undefined): string {
  if (!bg) return 'Background: the Look page’s (default)';
  return `Background: ${bg.title || (bg.bgKind === 'video' ? 'motion' : 'photo')}`;
}

// Songs matched by title or by any section's text, sorted by title in the locale's order, at most
// `limit` of them.
export function searchSongs(songs: readonly Song[], query: string, limit = 60): Song[] {
  const q = query.trim().toLowerCase();
  const found = q
    ? songs.filter(
        (s) => s.title.toLowerCase().includes(q) || s.sections.some((sec) => sec.text.toLowerCase().includes(q)),
      )
    : songs.slice();
  return found.sort((a, b) => a.title.localeCompare(b.title)).slice(0, limit);
}

// Songs from the Media page or the first-run setup: one whose `source` a library song already has
// is skipped; songs without a source are always added.
export function addSongs(lib: SongLibrary, songs: readonly Song[]): { library: SongLibrary; added: number } {
  const sources = new Set(lib.songs.map((s) => s.source).filter((s): s is string => typeof s === 'string'));
  const add: Song[] = [];
  for (const s of songs) {
    if (s.source !== undefined) {
      if (sources.has(s.source)) continue;
      sources.add(s.source);
    }
    add.push(s);
  }
  return { library: add.length ? { ...lib, songs: [...lib.songs, ...add] } : lib, added: add.length };
}

// The address an item background plays from belongs to this run (the loopback relay changes
// every start): stored, the background keeps only its file's name, and the address is rebuilt
// from it when the library is loaded.
export function storedBackground(bg: ItemBackground): ItemBackground {
  if (!bg.bgFile) return bg;
  const out = { ...bg };
  delete out.image;
  delete out.video;
  return out;
}

export function libraryForStorage(lib: SongLibrary): SongLibrary {
  let changed = false;
  const agendas = lib.agendas.map((a) => {
    if (!Array.isArray(a.items) || !a.items.some((i) => i && i.bg?.bgFile)) return a;
    changed = true;
    return { ...a, items: a.items.map((i) => (i.bg?.bgFile ? { ...i, bg: storedBackground(i.bg) } : i)) };
  });
  return changed ? { ...lib, agendas } : lib;
}

// The background files whose addresses are to be rebuilt once loaded: "backgrounds/<file>".
export function backgroundFiles(lib: SongLibrary): string[] {
  const names = new Set<string>();
  for (const a of lib.agendas)
    for (const i of Array.isArray(a.items) ? a.items : [])
      if (i && typeof i.bg?.bgFile === 'string' && i.bg.bgFile) names.add(`backgrounds/${i.bg.bgFile}`);
  return [...names];
}

// Every item background of that file gets the address of this run.
export function withBackgroundAddress(lib: SongLibrary, rel: string, address: string): SongLibrary {
  const file = rel.slice('backgrounds/'.length);
  return {
    ...lib,
    agendas: lib.agendas.map((a) => ({
      ...a,
      items: a.items.map((i) => {
        if (i.bg?.bgFile !== file) return i;
        const key = i.bg.bgKind === 'video' ? 'video' : 'image';
        return { ...i, bg: { ...i.bg, [key]: address } };
      }),
    })),
  };
}
