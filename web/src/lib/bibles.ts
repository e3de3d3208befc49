// The Bibles page's texts: a translation's row, the import's status, and where the live translation
// goes when its translation is removed.
import type { TranslationInfo, TranslationMeta } from '../bridge';
import type { LabelPref } from './storage';

const FALLBACK_TRANSLATION = 'kjv';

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

// While the core reads the picked file: its name, as the operator picked it.
export function importingStatus(path: string): string {
  const name = path.split(/[\\/]/).pop() || path;
  return `Importing ${name}…`;
}

export function importStatus(r: { ok: true; name: string } | { ok: false; error: unknown }): string {
  if (r.ok) return `Translation loaded: ${r.name}`;
  const text = r.error instanceof Error ? r.error.message : String(r.error);
  return `Import failed: ${text.replace(/^Error: /, '')}`;
}

// The warning beside a successful import that left books out (none when it left none): how many
// and which (the first ten, as the core names them, with the reason).
export function skippedBooksNotice(
  r: Pick<TranslationInfo, 'name' | 'skipped_books' | 'skipped_count'>,
): string | null {
  const count = r.skipped_count;
  if (!(count > 0)) return null;
  const shown = r.skipped_books.slice(0, 10);
  const more = count - shown.length;
  const which = shown.join(', ') + (more > 0 ? ` and ${more} more` : '');
  const books = count === 1 ? '1 book was' : `${count} books were`;
  return `${books} left out of ${r.name}: ${which}. Every other book was imported.`;
}

// The live translation after `removed` is gone.
export function liveAfterRemoval(live: string, removed: string): string {
  return live === removed ? FALLBACK_TRANSLATION : live;
}

// The notice after saving the details: the short name, else the full name.
export function savedNotice(abbrev: string, name: string): string {
  return `Saved ${abbrev.trim() || name.trim()}`;
}

// How a translation is named on a slide (a hit names it by id or name): its abbreviation or its
// name as the operator prefers, the name when it has no abbreviation; one that is not installed
// keeps the text it came with. The wall and every preview of a reading go through this.
export function labelledTranslation(
  translation: string,
  installed: readonly Pick<TranslationMeta, 'id' | 'name' | 'abbrev'>[],
  pref: LabelPref,
): string {
  const t = installed.find((m) => m.name === translation || m.id === translation);
  if (!t) return translation;
  return pref === 'abbrev' && t.abbrev !== '' ? t.abbrev : t.name;
}
