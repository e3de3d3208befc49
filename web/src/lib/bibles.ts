// The Bibles page's texts: a translation's row, the import's status, and where the live translation
// goes when its translation is removed.
import type { TranslationMeta } from '../bridge';

export const FALLBACK_TRANSLATION = 'kjv';

export function translationBadge(t: Pick<TranslationMeta, 'id' | 'abbrev'>): string {
  return t.abbrev || t.id.toUpperCase();
}

export function translationTitle(t: Pick<TranslationMeta, 'name' | 'edition'>): string {
  return t.edition ? `${t.name} · ${t.edition}` : t.name;
}

// The copyright notice, or for an imported translation without one the hint to add it; a built-in
// one without a notice shows nothing.
export function copyrightText(t: Pick<TranslationMeta, 'copyright' | 'bundled'>): string {
  if (t.copyright) return t.copyright;
  return t.bundled ? '' : 'No copyright notice yet. Add the publisher’s notice with Edit.';
}

export function importStatus(r: { ok: true; name: string } | { ok: false; error: unknown }): string {
  if (r.ok) return `Translation loaded: ${r.name}`;
  const text = r.error instanceof Error ? r.error.message : String(r.error);
  return `Import failed: ${text.replace(/^Error: /, '')}`;
}

// The live translation after `removed` is gone.
export function liveAfterRemoval(live: string, removed: string): string {
  return live === removed ? FALLBACK_TRANSLATION : live;
}

// The notice after saving the details: the short name, else the full name.
export function savedNotice(abbrev: string, name: string): string {
  return `Saved ${abbrev.trim() || name.trim()}`;
}
