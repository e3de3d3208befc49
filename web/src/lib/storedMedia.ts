// Stored state names a file by its place in the data folder ("backgrounds/<file>",
// "media/<folder>/<file>"), never by the address a page plays it from: the shell's loopback relay
// changes its port and token every run, so a stored address is dead after a restart. The address
// is rebuilt from the name (the core's media_path, then assetUrl) when the state is loaded.
import type { Slide } from '../bridge';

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

// The slide as it may be stored: a video's address becomes its data-folder name; a video served
// for this run whose file has no such name cannot be stored (null).
export function slideToStore(slide: Slide): Slide | null {
  if (slide.kind !== 'video' || !isRunAddress(slide.body)) return slide;
  const name = storedNameOf(slide.body);
  return name ? { ...slide, body: name } : null;
}

// What a stored slide needs before it can be shown again: the name whose address must be rebuilt
// (null when it holds no file), or nothing at all for a video whose address cannot be rebuilt
// (an address stored by an older version for a file outside the data folder).
export function slideToLoad(slide: Slide): { slide: Slide; name: string | null } | null {
  if (slide.kind !== 'video') return { slide, name: null };
  if (isStoredName(slide.body)) return { slide, name: slide.body };
  if (isRunAddress(slide.body)) {
    const name = storedNameOf(slide.body);
    return name ? { slide: { ...slide, body: name }, name } : null;
  }
  return { slide, name: null };
}
