// The console's own colours: the stylesheet's variables for light and dark mode, the built-in
// themes that override some of them, the operator's themes (imported from the theme editor as a
// link, its registry JSON or pasted CSS), and the sanitiser every value passes before it is
// written into the page's <style>. A theme never reaches the core or the output window.
import { KEYS, LEGACY_MODE_KEY, type Prefs } from './storage';

export type VarMap = Record<string, string>;

export interface ConsoleTheme {
  name: string;
  light: VarMap;
  dark: VarMap;
}

export type ConsoleMode = 'light' | 'dark';

// The stylesheet's own values (web/src/styles.css carries the same table).
export const BASE_VARIABLES: { name: string; light: string; dark: string }[] = [
  { name: '--background', light: 'oklch(98.5% .002 90)', dark: 'oklch(16% .012 260)' },
  { name: '--foreground', light: 'oklch(21% .01 260)', dark: 'oklch(93% .008 260)' },
  { name: '--card', light: 'oklch(100% 0 0)', dark: 'oklch(20% .014 260)' },
  { name: '--card-foreground', light: 'oklch(21% .01 260)', dark: 'oklch(93% .008 260)' },
  { name: '--popover', light: 'oklch(100% 0 0)', dark: 'oklch(22% .014 260)' },
  { name: '--popover-foreground', light: 'oklch(21% .01 260)', dark: 'oklch(93% .008 260)' },
  { name: '--primary', light: 'oklch(72% .13 85)', dark: 'oklch(82% .12 85)' },
  { name: '--primary-foreground', light: 'oklch(20% .02 85)', dark: 'oklch(20% .03 85)' },
  { name: '--secondary', light: 'oklch(95% .005 260)', dark: 'oklch(26% .015 260)' },
  { name: '--secondary-foreground', light: 'oklch(25% .01 260)', dark: 'oklch(90% .008 260)' },
  { name: '--muted', light: 'oklch(95% .005 260)', dark: 'oklch(25% .014 260)' },
  { name: '--muted-foreground', light: 'oklch(50% .015 260)', dark: 'oklch(68% .015 260)' },
  { name: '--accent', light: 'oklch(94% .02 85)', dark: 'oklch(30% .03 85)' },
  { name: '--accent-foreground', light: 'oklch(25% .02 85)', dark: 'oklch(92% .05 85)' },
  { name: '--destructive', light: 'oklch(58% .22 27)', dark: 'oklch(62% .2 25)' },
  { name: '--destructive-foreground', light: 'oklch(98% 0 0)', dark: 'oklch(98% 0 0)' },
  { name: '--border', light: 'oklch(90% .005 260)', dark: 'oklch(30% .015 260)' },
  { name: '--input', light: 'oklch(90% .005 260)', dark: 'oklch(32% .015 260)' },
  { name: '--ring', light: 'oklch(72% .13 85)', dark: 'oklch(82% .12 85)' },
  { name: '--live', light: 'oklch(62% .17 150)', dark: 'oklch(68% .16 150)' },
  { name: '--live-foreground', light: 'oklch(98% .01 150)', dark: 'oklch(15% .03 150)' },
  { name: '--warning', light: 'oklch(75% .15 70)', dark: 'oklch(80% .14 75)' },
];

const DEFAULT_THEME: ConsoleTheme = { name: 'Default', light: {}, dark: {} };

export const BUILT_IN_THEMES: ConsoleTheme[] = [
  DEFAULT_THEME,
  {
    name: 'Midnight blue',
    light: {},
    dark: {
      '--background': 'oklch(0.15 0.03 265)',
      '--card': 'oklch(0.19 0.035 265)',
      '--popover': 'oklch(0.21 0.035 265)',
      '--secondary': 'oklch(0.25 0.04 265)',
      '--muted': 'oklch(0.24 0.035 265)',
      '--border': 'oklch(0.3 0.04 265)',
      '--input': 'oklch(0.32 0.04 265)',
      '--primary': 'oklch(0.72 0.15 250)',
      '--primary-foreground': 'oklch(0.15 0.03 265)',
      '--ring': 'oklch(0.72 0.15 250)',
      '--accent': 'oklch(0.3 0.06 250)',
    },
  },
  {
    name: 'Graphite',
    light: {
      '--primary': 'oklch(0.3 0 0)',
      '--primary-foreground': 'oklch(0.98 0 0)',
      '--ring': 'oklch(0.3 0 0)',
      '--accent': 'oklch(0.94 0 0)',
    },
    dark: {
      '--background': 'oklch(0.14 0 0)',
      '--card': 'oklch(0.18 0 0)',
      '--popover': 'oklch(0.2 0 0)',
      '--secondary': 'oklch(0.24 0 0)',
      '--muted': 'oklch(0.23 0 0)',
      '--border': 'oklch(0.28 0 0)',
      '--input': 'oklch(0.3 0 0)',
      '--primary': 'oklch(0.92 0 0)',
      '--primary-foreground': 'oklch(0.15 0 0)',
      '--ring': 'oklch(0.7 0 0)',
      '--accent': 'oklch(0.27 0 0)',
      '--accent-foreground': 'oklch(0.95 0 0)',
    },
  },
  {
    name: 'Royal purple',
    light: {
      '--primary': 'oklch(0.5 0.2 300)',
      '--primary-foreground': 'oklch(0.98 0 0)',
      '--ring': 'oklch(0.5 0.2 300)',
    },
    dark: {
      '--background': 'oklch(0.15 0.025 300)',
      '--card': 'oklch(0.19 0.03 300)',
      '--popover': 'oklch(0.21 0.03 300)',
      '--secondary': 'oklch(0.25 0.035 300)',
      '--muted': 'oklch(0.24 0.03 300)',
      '--border': 'oklch(0.3 0.035 300)',
      '--input': 'oklch(0.32 0.035 300)',
      '--primary': 'oklch(0.72 0.17 300)',
      '--primary-foreground': 'oklch(0.15 0.03 300)',
      '--ring': 'oklch(0.72 0.17 300)',
      '--accent': 'oklch(0.3 0.06 300)',
    },
  },
];

// --- the sanitiser ----------------------------------------------------------------------------------

const NAME_PATTERN = /^--[a-z0-9-]{1,64}$/i;
const VALUE_PATTERN = /^[a-z0-9#.,%()\s/+*'"_-]{1,200}$/i;
const URL_OPENING = /url\s*\(/i;
const FORBIDDEN_WORDS = /expression|import/i;

// A value goes into a stylesheet as written, so nothing that could end the declaration, the
// block or the style element (";", "}", "<"), load anything (url(, @import) or run script
// (expression) may pass. A comment opening is refused too: it would swallow the declarations
// after it, up to some later value's "*/".
export function safeValue(value: unknown): string | null {
  if (typeof value !== 'string' && typeof value !== 'number') return null;
  const v = String(value).trim();
  if (!VALUE_PATTERN.test(v)) return null;
  if (URL_OPENING.test(v) || FORBIDDEN_WORDS.test(v) || v.includes('/*') || v.includes('*/')) return null;
  return v;
}

function sanitiseMap(map: unknown): VarMap {
  const out: VarMap = {};
  if (typeof map !== 'object' || map === null || Array.isArray(map)) return out;
  for (const [k, raw] of Object.entries(map as Record<string, unknown>)) {
    if (!NAME_PATTERN.test(k)) continue;
    const v = safeValue(raw);
    if (v !== null) out[k] = v;
  }
  return out;
}

export function sanitiseTheme(theme: unknown): ConsoleTheme {
  const t = (typeof theme === 'object' && theme !== null ? theme : {}) as Record<string, unknown>;
  const rawName = typeof t.name === 'string' ? t.name : '';
  const name = [...rawName].slice(0, 60).join('') || 'Custom';
  return { name, light: sanitiseMap(t.light), dark: sanitiseMap(t.dark) };
}

// --- applying -----------------------------------------------------------------------------------

function block(selector: string, vars: VarMap): string {
  const lines = Object.entries(vars).map(([k, v]) => `  ${k}: ${v};`);
  return lines.length === 0 ? '' : `${selector} {\n${lines.join('\n')}\n}\n`;
}

export function themeCss(theme: ConsoleTheme): string {
  const t = sanitiseTheme(theme);
  return block(':root', t.light) + block('.dark', t.dark);
}

export function writeThemeStyle(doc: Document, theme: ConsoleTheme): void {
  let el = doc.getElementById('ui-theme');
  if (!el) {
    el = doc.createElement('style');
    el.id = 'ui-theme';
    doc.head.appendChild(el);
  }
  // As text, never as markup.
  el.textContent = themeCss(theme);
}

export function applyTheme(doc: Document, prefs: Prefs, theme: ConsoleTheme): ConsoleTheme {
  const t = sanitiseTheme(theme);
  writeThemeStyle(doc, t);
  prefs.setJson(KEYS.uiTheme, t);
  return t;
}

export function storedTheme(prefs: Prefs): ConsoleTheme {
  const text = prefs.getText(KEYS.uiTheme);
  if (text == null) return DEFAULT_THEME;
  try {
    return sanitiseTheme(JSON.parse(text));
  } catch {
    return DEFAULT_THEME;
  }
}

// --- the mode -----------------------------------------------------------------------------------

export function storedMode(prefs: Prefs): ConsoleMode {
  let v = prefs.getText(KEYS.uiMode);
  if (v == null || v === '') v = prefs.getText(LEGACY_MODE_KEY);
  return v === 'light' ? 'light' : 'dark';
}

export function applyMode(doc: Document, prefs: Prefs, mode: ConsoleMode, store = true): void {
  doc.documentElement.classList.toggle('dark', mode === 'dark');
  if (store) prefs.setText(KEYS.uiMode, mode);
}

// --- the operator's themes ------------------------------------------------------------------------

export function userThemes(prefs: Prefs): ConsoleTheme[] {
  const text = prefs.getText(KEYS.uiThemes);
  if (text == null) return [];
  try {
    const v: unknown = JSON.parse(text);
    return Array.isArray(v) ? v.map(sanitiseTheme) : [];
  } catch {
    return [];
  }
}

export function uniqueName(name: string, taken: string[]): string {
  const base = [...name.trim()].slice(0, 40).join('') || 'Custom';
  if (!taken.includes(base)) return base;
  for (let n = 2; ; n++) {
    const candidate = `${base} ${n}`;
    if (!taken.includes(candidate)) return candidate;
  }
}

const isBuiltInName = (name: string) => BUILT_IN_THEMES.some((b) => b.name === name);

export function saveUserTheme(prefs: Prefs, list: ConsoleTheme[], theme: ConsoleTheme): ConsoleTheme[] {
  let t = sanitiseTheme(theme);
  const rest = list.filter((u) => u.name !== t.name);
  if (isBuiltInName(t.name))
    t = { ...t, name: uniqueName(t.name, [...BUILT_IN_THEMES.map((b) => b.name), ...rest.map((u) => u.name)]) };
  const next = [...rest, t];
  prefs.setJson(KEYS.uiThemes, next);
  return next;
}

export function removeUserTheme(prefs: Prefs, list: ConsoleTheme[], name: string): ConsoleTheme[] {
  const next = list.filter((u) => u.name !== name);
  prefs.setJson(KEYS.uiThemes, next);
  return next;
}

// At start: a current theme that is neither built in nor saved goes into the list first.
export function adoptCurrentTheme(prefs: Prefs, current: ConsoleTheme, list: ConsoleTheme[]): ConsoleTheme[] {
  if (isBuiltInName(current.name) || list.some((u) => u.name === current.name)) return list;
  return saveUserTheme(prefs, list, current);
}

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

// --- the Settings page's controls -----------------------------------------------------------------

// The name an imported theme is saved under: the name the operator typed, else the theme's own
// name, else (a theme that came without one) "Custom" made unique among the names in use.
export function importedThemeName(typed: string, imported: ConsoleTheme, users: ConsoleTheme[]): string {
  const t = typed.trim();
  if (t) return t;
  if (imported.name && imported.name !== 'Custom') return imported.name;
  return uniqueName('Custom', [...BUILT_IN_THEMES.map((b) => b.name), ...users.map((u) => u.name)]);
}

// Up to three colour dots for a theme button: its primary, background and accent, each from the
// dark map, else the light one.
export function themeDots(theme: ConsoleTheme): string[] {
  return ['--primary', '--background', '--accent']
    .map((v) => theme.dark[v] ?? theme.light[v])
    .filter((c): c is string => typeof c === 'string' && c !== '');
}
