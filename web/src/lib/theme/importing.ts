// Importing an operator's theme from the theme editor: a link to its page, its registry JSON, or
// pasted CSS.
import type { ConsoleTheme, VarMap } from './types';
import { sanitiseTheme } from './sanitise';

// --- import -------------------------------------------------------------------------------------

export const THEME_EDITOR_ORIGIN = 'https://tweakcn.com';
export const REGISTRY_DEFAULT_NAME = 'Theme from the theme editor';
export const NO_VARIABLES_MESSAGE =
  'No theme variables were found. Paste the CSS from the theme editor’s code panel (the :root and .dark blocks).';

export type ImportResult = { ok: true; theme: ConsoleTheme } | { ok: false; error: string };

export type Fetcher = (url: string) => Promise<{ ok: boolean; status: number; text(): Promise<string> }>;

// A theme page of the editor ("/themes/<id>") becomes its registry item ("/r/themes/<id>.json").
export function registryUrl(link: string): string {
  let u: URL;
  try {
    u = new URL(link);
  } catch {
    return link;
  }
  const m = /\/themes\/([^/?#]+)/.exec(u.pathname);
  if (!m || u.pathname.startsWith('/r/themes/')) return link;
  return `${u.origin}/r/themes/${m[1]}.json`;
}

function prefixed(map: unknown): VarMap {
  const out: VarMap = {};
  if (typeof map !== 'object' || map === null) return out;
  for (const [k, v] of Object.entries(map as Record<string, unknown>)) {
    out[k.startsWith('--') ? k : `--${k}`] = typeof v === 'string' ? v : JSON.stringify(v);
  }
  return out;
}

export function fromRegistryItem(item: unknown): ConsoleTheme | null {
  if (typeof item !== 'object' || item === null) return null;
  const o = item as Record<string, unknown>;
  const vars = o.cssVars as Record<string, unknown> | undefined;
  if (typeof vars !== 'object' || vars === null) return null;
  const base = prefixed(vars.theme);
  const title = typeof o.title === 'string' && o.title ? o.title : typeof o.name === 'string' && o.name ? o.name : '';
  return {
    name: title || REGISTRY_DEFAULT_NAME,
    light: { ...base, ...prefixed(vars.light) },
    dark: { ...base, ...prefixed(vars.dark) },
  };
}

// The body of the first block opened by `selector` and "{", braces counted.
function blockBody(css: string, selector: RegExp): string | null {
  const m = selector.exec(css);
  if (!m) return null;
  let depth = 1;
  const start = m.index + m[0].length;
  for (let i = start; i < css.length; i++) {
    if (css[i] === '{') depth++;
    else if (css[i] === '}' && --depth === 0) return css.slice(start, i);
  }
  return css.slice(start);
}

function declarations(body: string | null): VarMap {
  const out: VarMap = {};
  if (body == null) return out;
  for (const m of body.matchAll(/(--[a-z0-9-]+)\s*:\s*([^;]*)/gi)) out[m[1]] = m[2].trim();
  return out;
}

export function fromCss(css: string): ConsoleTheme | null {
  const light = declarations(blockBody(css, /:root\s*\{/));
  const dark = declarations(blockBody(css, /\.dark\s*\{/));
  if (Object.keys(light).length === 0 && Object.keys(dark).length === 0) return null;
  return { name: 'Custom', light, dark };
}

function finish(theme: ConsoleTheme): ImportResult {
  const t = sanitiseTheme(theme);
  if (Object.keys(t.light).length === 0 && Object.keys(t.dark).length === 0)
    return { ok: false, error: 'No usable theme colours found.' };
  return { ok: true, theme: t };
}

export async function importTheme(input: string, fetcher: Fetcher): Promise<ImportResult> {
  const text = input.trim();
  if (/^https?:\/\//i.test(text)) {
    let body: string;
    try {
      const res = await fetcher(registryUrl(text));
      if (!res.ok) return { ok: false, error: `Could not download the theme (${res.status})` };
      body = await res.text();
    } catch (e) {
      return { ok: false, error: `Could not download the theme (${e instanceof Error ? e.message : String(e)})` };
    }
    let item: ConsoleTheme | null = null;
    try {
      item = fromRegistryItem(JSON.parse(body));
    } catch {
      item = null;
    }
    return item ? finish(item) : { ok: false, error: 'That link is not a shadcn theme.' };
  }
  if (text.startsWith('{')) {
    let parsed: unknown;
    try {
      parsed = JSON.parse(text);
    } catch (e) {
      return { ok: false, error: e instanceof Error ? e.message : String(e) };
    }
    const item = fromRegistryItem(parsed);
    if (item) return finish(item);
  }
  const css = fromCss(text);
  return css ? finish(css) : { ok: false, error: NO_VARIABLES_MESSAGE };
}
