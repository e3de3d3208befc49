// The built-in themes, each overriding some of the stylesheet's variables, and the operator's own
// themes as the Settings page keeps them (saved, removed, named, shown as colour dots).
import { KEYS, type Prefs } from '../storage';
import { DEFAULT_THEME, type ConsoleTheme } from './types';
import { sanitiseTheme } from './sanitise';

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
