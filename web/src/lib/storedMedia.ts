// Stored state names a file by its place in the data folder ("backgrounds/<file>",
// "media/<folder>/<file>"), never by the address a page plays it from: the shell's loopback relay
// changes its port and token every run, so a stored address is dead after a restart. The address
// is rebuilt from the name (the core's media_path, then assetUrl) when the state is loaded.
import type { Slide } from '../bridge';
import { STOCK_HOSTS } from './backgrounds/stock';

// A name the core's media_path resolves: its own checks refuse anything else.
const STORED_NAME = /^(?:backgrounds\/[^/]+|media\/[^/]+\/[^/]+)$/;
// The data folder's files as the end of an absolute path.
const NAME_AT_END = /\/(backgrounds\/[^/]+|media\/[^/]+\/[^/]+)$/;

export function isStoredName(text: string): boolean {
  return STORED_NAME.test(text);
}

// An address served by this computer for this run only: the shell's relay or the asset scheme.
export function isRunAddress(address: string): boolean {
  let u: URL;
  try {
    u = new URL(address);
  } catch {
    return false;
  }
  if (u.protocol === 'asset:') return true;
  return (
    (u.protocol === 'http:' || u.protocol === 'https:') && /^(127\.\d+\.\d+\.\d+|localhost|\[::1\])$/.test(u.hostname)
  );
}

// The data-folder name of a file served by address (assetUrl of its absolute path), else null.
export function storedNameOf(address: string): string | null {
  if (!isRunAddress(address)) return null;
  let path: string;
  try {
    path = decodeURIComponent(new URL(address).pathname);
  } catch {
    return null;
  }
  return NAME_AT_END.exec(path)?.[1] ?? null;
}

// --- addresses read back from a stored document ----------------------------------------------------
//
// A stored document (the look in page storage, library.json, the last slide) is read as outside
// input: a hand edit, another version or a copy from another computer may name any address, and
// no stored document may make a window fetch a picture or video from a server. The one rule, for
// every reader: an address is kept when it fetches nothing from outside this program, else it
// goes (and the reader counts it as it counts its other bad fields).

// What an address field holds: a background file ("file": a picture or video of the data folder),
// a picture kept in the document itself ("picture": a logo, a corner), or a video's still
// ("poster", shown by the previews).
export type AddressUse = 'file' | 'picture' | 'poster';

export type StoredAddress =
  | { keep: string } // the value as it is to be held (a dead address of this computer's file becomes its name)
  | { drop: true };

// The pages' own origin: its addresses are answered by the program itself.
const PAGES = 'orvane://localhost/';

function parsed(text: string, base?: string): URL | null {
  try {
    return new URL(text, base);
  } catch {
    return null;
  }
}

export function storedAddress(value: string, use: AddressUse): StoredAddress {
  const text = value.trim();
  if (text === '') return { keep: value };
  if (/^data:/i.test(text)) return { keep: value };
  if (use === 'file' && isStoredName(text)) return { keep: text };
  // Served for some run (the relay's port and token are this run's only): only the file's name
  // lasts, rebuilt through media_path. Another loopback server, or a file outside the data folder,
  // is nothing this program serves.
  if (isRunAddress(text)) {
    const name = use === 'file' ? storedNameOf(text) : null;
    return name ? { keep: name } : { drop: true };
  }
  // Parsers differ on whether a backslash ends the host; no address of ours holds one.
  if (text.includes('\\')) return { drop: true };
  const u = parsed(text, PAGES);
  if (u?.protocol === 'orvane:' && u.host === 'localhost') return { keep: value };
  // A stock background's still: the picture the Look page chose from the stock service it shows
  // its catalog from.
  const absolute = parsed(text);
  if (
    use === 'poster' &&
    absolute?.protocol === 'https:' &&
    absolute.host === STOCK_HOSTS.picture &&
    !absolute.username &&
    !absolute.password
  )
    return { keep: value };
  return { drop: true };
}

// The slide as it may be stored: a video's address becomes its data-folder name; a video served
// for this run whose file has no such name cannot be stored (null).
export function slideToStore(slide: Slide): Slide | null {
  if (slide.kind !== 'video' || !isRunAddress(slide.body)) return slide;
  const name = storedNameOf(slide.body);
  return name ? { ...slide, body: name } : null;
}

// What a stored slide needs before it can be shown again: the name whose address must be rebuilt
// (null when it holds no file), or nothing at all for a video whose address cannot be rebuilt
// (an address stored by an older version for a file outside the data folder) or that is on a
// server.
export function slideToLoad(slide: Slide): { slide: Slide; name: string | null } | null {
  if (slide.kind !== 'video') return { slide, name: null };
  const read = storedAddress(slide.body, 'file');
  if ('drop' in read) return null;
  if (isStoredName(read.keep)) return { slide: { ...slide, body: read.keep }, name: read.keep };
  return { slide: { ...slide, body: read.keep }, name: null };
}
