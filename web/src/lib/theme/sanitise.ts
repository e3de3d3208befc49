// The sanitiser every theme value passes before it is written into the page's <style>.
import type { ConsoleTheme, VarMap } from './types';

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
