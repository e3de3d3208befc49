// The console's own colours: the stylesheet's variables for light and dark mode, and writing a
// theme (sanitised first) into the page's <style>, with the light or dark mode. A theme never
// reaches the core or the output window.
import { KEYS, LEGACY_MODE_KEY, type Prefs } from '../storage';
import { sanitiseTheme } from './sanitise';
import { DEFAULT_THEME, type ConsoleMode, type ConsoleTheme, type VarMap } from './types';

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
