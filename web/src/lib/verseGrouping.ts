// Consecutive verses of a passage put together into slides: in "fit" mode as many as read well
// on one slide (at most 4, about 350 characters), otherwise a fixed number per slide. A verse
// longer than the limit stands alone; verses are never split.
import type { VerseHit } from '../bridge';

export type VersesMode = 'fit' | 1 | 2 | 3 | 4;

const FIT_WEIGHT = 350;
const FIT_MAX = 4;

// The stored setting as a mode: only the exact texts "1" to "4" are numbers.
export function versesPerSlideMode(stored: string | null | undefined): VersesMode {
  return stored === '1' || stored === '2' || stored === '3' || stored === '4' ? (Number(stored) as VersesMode) : 'fit';
}

const SUPERSCRIPT = '⁰¹²³⁴⁵⁶⁷⁸⁹';

export function superscript(n: number): string {
  return String(Math.max(0, Math.trunc(n)))
    .split('')
    .map((d) => SUPERSCRIPT[Number(d)])
    .join('');
}

// "John 3:16" or "John 3:16-18" without its verse part: "John 3".
function withoutVerse(label: string): string {
  return label.replace(/:\s*\d+(\s*[-–]\s*\d+)?\s*$/, '');
}

export function mergeHits(group: readonly VerseHit[]): VerseHit {
  if (group.length === 1) return group[0];
  const first = group[0];
  const r = first.reference?.verse ?? 0;
  const s = group[group.length - 1].reference?.verse ?? r;
  return {
    label: `${withoutVerse(first.label)}:${r}-${s}`,
    text: group.map((h) => `${superscript(h.reference?.verse ?? 0)} ${h.text}`).join(' '),
    translation: first.translation,
    reference: first.reference ? { ...first.reference, verse: r, end_verse: s } : null,
  };
}

export function groupHits(hits: readonly VerseHit[], mode: VersesMode): VerseHit[] {
  const out: VerseHit[] = [];
  let group: VerseHit[] = [];
  let weight = 0;
  for (const hit of hits) {
    const w = hit.text.length + 4;
    const full =
      mode === 'fit' ? group.length >= FIT_MAX || (group.length > 0 && weight + w > FIT_WEIGHT) : group.length >= mode;
    if (full) {
      out.push(mergeHits(group));
      group = [];
      weight = 0;
    }
    group.push(hit);
    weight += w;
  }
  if (group.length) out.push(mergeHits(group));
  return out;
}

// The hit shows that verse: same book and chapter, and the verse within its verse..end_verse.
export function hitCoversVerse(hit: VerseHit, book: number, chapter: number, verse: number): boolean {
  const ref = hit.reference;
  if (!ref || ref.book !== book || ref.chapter !== chapter || ref.verse == null) return false;
  const end = ref.end_verse ?? ref.verse;
  return verse >= ref.verse && verse <= end;
}
