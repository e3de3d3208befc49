// The operator's library document: songs, orders of service and the one open on the Service page.
// The console owns it; the core stores its text as received. Everything here is pure: reading a
// stored text, the ids, and the edits the Service page makes (each returns a new document).
import type { OutputTheme } from '../../slides/look';
import { MAX_SONG } from '../songs/limits';
import { isStoredName, storedAddress } from '../storedMedia';
import { UNTITLED, type Song, type SongSection } from '../songs/types';

export type ItemKind = 'song' | 'scripture' | 'text' | 'logo' | 'blank' | 'sermon' | 'video' | 'audio';

type PerSlide = 'fit' | '1' | '2' | '3';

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

interface KindInfo {
  kind: ItemKind;
  // The add button's label and the kind's name (the title of an item added without one).
  name: string;
  title: string;
  icon: 'music' | 'book-open' | 'file-text' | 'image' | 'eye-off' | 'mic' | 'film' | 'audio-lines';
}

const KINDS: Record<ItemKind, KindInfo> = {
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
function defaultTitle(kind: ItemKind): string {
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

// --- reading the stored library -------------------------------------------------------------------
//
// The stored text is read level by level (songs, their sections, services, their items, ids,
// titles): whatever reaches a page has the shape its type says, since one null item or a title
// that is a number would stop the page from drawing. What cannot be used is left out and counted;
// what can be mended is mended and counted too, so that the caller can keep the stored text
// aside before a save would lose it, and say in words what was left out.

// Bounds far above anything an operator types or imports (a title is a line, a text item a few
// screens of paragraphs, a song at most MAX_SONG): past them a text is something else, made to
// hold the console. Titles and bodies are cut; an id or another field past its bound is no id.
export const LIBRARY_LIMITS = { title: 1000, body: 100_000, field: 4096 } as const;

export interface LibraryDrops {
  // A `songs` or `agendas` value that is there but is not a list.
  songList: boolean;
  agendaList: boolean;
  songs: number;
  sections: number;
  agendas: number;
  // Items left out, by the name of their service; `list` when its `items` was not a list.
  items: { service: string; count: number; list: boolean }[];
  // Titles and texts cut to their bound.
  cut: number;
  // Entries given a new id (none, or one taken before them: the first keeps it, so whatever
  // named it still means what it meant), a title in place of one that was no text, or without a
  // field of the wrong type.
  mended: number;
}

function noDrops(): LibraryDrops {
  return { songList: false, agendaList: false, songs: 0, sections: 0, agendas: 0, items: [], cut: 0, mended: 0 };
}

// Whether saving the library as read would lose or change anything of the stored text.
export function dropsAnything(d: LibraryDrops): boolean {
  return d.songList || d.agendaList || d.songs + d.sections + d.agendas + d.cut + d.mended > 0 || d.items.length > 0;
}

type Loaded = { ok: true; library: SongLibrary; dropped: LibraryDrops } | { ok: false; error: string };

function isRecord(v: unknown): v is Record<string, unknown> {
  return typeof v === 'object' && v !== null && !Array.isArray(v);
}

const isText = (v: unknown, max: number): v is string => typeof v === 'string' && v.length <= max;
const isField = (v: unknown): v is string => isText(v, LIBRARY_LIMITS.field);

// At most `max` UTF-16 units, never ending inside a surrogate pair.
export function cutText(text: string, max: number): string {
  if (text.length <= max) return text;
  const code = text.charCodeAt(max - 1);
  return text.slice(0, code >= 0xd800 && code <= 0xdbff ? max - 1 : max);
}

// The entries of a list that `read` takes, how many it left out, and whether the value was there
// and no list at all.
function readList<T>(v: unknown, read: (raw: unknown) => T | null): { list: T[]; left: number; notList: boolean } {
  const list: T[] = [];
  if (!Array.isArray(v)) return { list, left: 0, notList: v !== undefined };
  for (const raw of v as unknown[]) {
    const entry = read(raw);
    if (entry === null) continue;
    list.push(entry);
  }
  return { list, left: v.length - list.length, notList: false };
}

const AGENDA_FIELDS = ['id', 'name', 'date', 'items'] as const;

class LibraryReader {
  readonly drops = noDrops();
  // Ids of each kind of entry taken so far (a song may share an id with a service).
  readonly ids = { song: new Set<string>(), agenda: new Set<string>(), item: new Set<string>() };

  constructor(private readonly makeId: () => string) {}

  // The stored id when it is one no entry before took; else a new one.
  id(v: unknown, of: keyof LibraryReader['ids']): string {
    const taken = this.ids[of];
    if (isField(v) && v !== '' && !taken.has(v)) {
      taken.add(v);
      return v;
    }
    this.drops.mended++;
    let id = this.makeId();
    while (taken.has(id)) id = this.makeId();
    taken.add(id);
    return id;
  }

  text(v: unknown, max: number, fallback: string): string {
    if (typeof v !== 'string') {
      this.drops.mended++;
      return fallback;
    }
    if (v.length > max) this.drops.cut++;
    return cutText(v, max);
  }

  // An optional field: kept when `ok`, gone (and counted) when it is there and is not.
  optional<T>(v: unknown, ok: (v: unknown) => v is T): T | undefined {
    if (v === undefined) return undefined;
    if (ok(v)) return v;
    this.drops.mended++;
    return undefined;
  }

  song(v: unknown): Song | null {
    if (!isRecord(v) || !Array.isArray(v.sections)) return null;
    const sections: SongSection[] = [];
    let size = 0;
    for (const s of v.sections as unknown[]) {
      if (isRecord(s) && isField(s.tag) && typeof s.text === 'string') {
        sections.push({ tag: s.tag, text: s.text });
        size += s.tag.length + s.text.length;
      } else {
        this.drops.sections++;
      }
    }
    // A song whose every section is unreadable has nothing left to show.
    if (sections.length === 0 && v.sections.length > 0) {
      this.drops.sections -= v.sections.length;
      return null;
    }
    if (size > MAX_SONG) return null;
    const song: Song = {
      id: this.id(v.id, 'song'),
      title: this.text(v.title, LIBRARY_LIMITS.title, UNTITLED),
      sections,
      order: [],
    };
    if (Array.isArray(v.order)) {
      song.order = (v.order as unknown[]).filter(isField);
      if (song.order.length !== v.order.length) this.drops.mended++;
    } else if (v.order !== undefined) {
      this.drops.mended++;
    }
    const author = this.optional(v.author, isField);
    if (author !== undefined) song.author = author;
    if (this.optional(v.keepSlides, (x): x is true => x === true)) song.keepSlides = true;
    const source = this.optional(v.source, isField);
    if (source !== undefined) song.source = source;
    const trackUrl = this.optional(v.trackUrl, isField);
    if (trackUrl !== undefined) song.trackUrl = trackUrl;
    return song;
  }

  background(v: unknown): ItemBackground | undefined {
    if (v === undefined) return undefined;
    if (!isRecord(v) || (v.bgKind !== 'image' && v.bgKind !== 'video')) {
      this.drops.mended++;
      return undefined;
    }
    const bg: ItemBackground = { bgKind: v.bgKind };
    for (const key of ['bgId', 'bgFile'] as const) {
      const value = this.optional(v[key], isField);
      if (value !== undefined) bg[key] = value;
    }
    for (const key of ['image', 'video', 'videoPoster'] as const) {
      const value = this.optional(v[key], isField);
      if (value === undefined) continue;
      const read = storedAddress(value, key === 'videoPoster' ? 'poster' : 'file');
      if ('drop' in read) this.drops.mended++;
      else bg[key] = read.keep;
    }
    // An older library named the file by the address it played from in that run: the name it
    // ends in is the file, whose address is rebuilt as for any other.
    const named = bg[bg.bgKind === 'video' ? 'video' : 'image'];
    if (bg.bgFile === undefined && named?.startsWith('backgrounds/') && isStoredName(named))
      bg.bgFile = named.slice('backgrounds/'.length);
    const overlay = this.optional(
      v.overlay,
      (x): x is number => typeof x === 'number' && Number.isFinite(x) && x >= 0 && x <= 1,
    );
    if (overlay !== undefined) bg.overlay = overlay;
    const title = this.optional(v.title, (x): x is string => isText(x, LIBRARY_LIMITS.title));
    if (title !== undefined) bg.title = title;
    return bg;
  }

  item(v: unknown): AgendaItem | null {
    if (!isRecord(v) || !isItemKind(v.kind)) return null;
    const kind = v.kind;
    const item: AgendaItem = {
      id: this.id(v.id, 'item'),
      kind,
      title: this.text(v.title, LIBRARY_LIMITS.title, defaultTitle(kind)),
    };
    for (const key of ['songId', 'reference', 'translation', 'mediaId', 'bgAudioId'] as const) {
      const value = this.optional(v[key], isField);
      if (value !== undefined) item[key] = value;
    }
    const perSlide = this.optional(v.perSlide, (x): x is PerSlide => ['fit', '1', '2', '3'].includes(x as string));
    if (perSlide !== undefined) item.perSlide = perSlide;
    if (v.body !== undefined) {
      if (typeof v.body === 'string') item.body = this.text(v.body, LIBRARY_LIMITS.body, '');
      else this.drops.mended++;
    }
    const bg = this.background(v.bg);
    if (bg) item.bg = bg;
    const loop = this.optional(v.bgLoop, (x): x is boolean => typeof x === 'boolean');
    if (loop !== undefined) item.bgLoop = loop;
    return item;
  }

  agenda(v: unknown): Agenda | null {
    // A record with no field of a service is none: kept, a list of a million empty records would
    // be a million services to list and save.
    if (!isRecord(v) || !AGENDA_FIELDS.some((k) => v[k] !== undefined)) return null;
    const agenda: Agenda = {
      id: this.id(v.id, 'agenda'),
      name: this.text(v.name, LIBRARY_LIMITS.title, 'Untitled service'),
      date: '',
      items: [],
    };
    const date = this.optional(v.date, isField);
    if (date !== undefined) agenda.date = date;
    const items = readList(v.items, (raw) => this.item(raw));
    agenda.items = items.list;
    if (items.notList) this.drops.items.push({ service: agenda.name, count: 0, list: true });
    if (items.left) this.drops.items.push({ service: agenda.name, count: items.left, list: false });
    return agenda;
  }
}

// The stored text as a library: blank is the empty library; every level is read as above, and
// keys that are not the library's go. Text that is not a JSON object is a failure (the caller
// then never saves, so the stored file stays as it was).
export function readLibrary(text: string | null | undefined, makeId: () => string = () => newId()): Loaded {
  if (text == null || text.trim() === '') return { ok: true, library: emptyLibrary(), dropped: noDrops() };
  let v: unknown;
  try {
    v = JSON.parse(text);
  } catch (e) {
    return { ok: false, error: e instanceof Error ? e.message : String(e) };
  }
  if (!isRecord(v)) return { ok: false, error: 'the library is not a JSON object' };
  const r = new LibraryReader(makeId);
  const songs = readList(v.songs, (raw) => r.song(raw));
  r.drops.songs = songs.left;
  r.drops.songList = songs.notList;
  const agendas = readList(v.agendas, (raw) => r.agenda(raw));
  r.drops.agendas = agendas.left;
  r.drops.agendaList = agendas.notList;
  const current = v.currentAgendaId;
  return {
    ok: true,
    library: {
      version: 1,
      songs: songs.list,
      agendas: agendas.list,
      currentAgendaId: typeof current === 'string' ? current : null,
    },
    dropped: r.drops,
  };
}

const count = (n: number, one: string, many: string) => `${n} ${n === 1 ? one : many}`;
const were = (n: number) => (n === 1 ? 'was' : 'were');

// What was left out, in words, for the operator: one sentence of parts, then where the text as
// it was is kept (none: nothing was stored to keep), or why it could not be kept.
export function droppedNotice(d: LibraryDrops, kept: { as: string } | { error: string }): string {
  const parts: string[] = [];
  if (d.songList) parts.push('the song list could not be read and was left out');
  if (d.songs) parts.push(`${count(d.songs, 'song', 'songs')} could not be read and ${were(d.songs)} left out`);
  if (d.sections)
    parts.push(
      `${count(d.sections, 'section', 'sections')} of songs could not be read and ${were(d.sections)} left out`,
    );
  if (d.agendaList) parts.push('the list of services could not be read and was left out');
  if (d.agendas)
    parts.push(`${count(d.agendas, 'service', 'services')} could not be read and ${were(d.agendas)} left out`);
  for (const i of d.items)
    parts.push(
      i.list
        ? `the items of the service “${i.service}” could not be read and were left out`
        : `${count(i.count, 'item', 'items')} of the service “${i.service}” could not be read and ${were(i.count)} left out`,
    );
  if (d.cut) parts.push(`${count(d.cut, 'text', 'texts')} longer than a library keeps ${were(d.cut)} cut short`);
  if (d.mended)
    parts.push(`${count(d.mended, 'entry', 'entries')} without a usable id, title or setting ${were(d.mended)} mended`);
  let text = parts.join('; ');
  text = text.charAt(0).toUpperCase() + text.slice(1);
  if ('as' in kept) return kept.as ? `${text}; the library as it was is kept as ${kept.as}.` : `${text}.`;
  return `${text}. The library as it was could not be kept aside (${kept.error}), so changes are not saved until the console starts again.`;
}

export function currentAgenda(lib: SongLibrary): Agenda | null {
  return lib.agendas.find((a) => a.id === lib.currentAgendaId) ?? null;
}

function utcDate(now: number): string {
  return new Date(now).toISOString().slice(0, 10);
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
function storedBackground(bg: ItemBackground): ItemBackground {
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
