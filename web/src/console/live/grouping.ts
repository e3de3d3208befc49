// Verse grouping for ranges shown live: consecutive verses share a slide while they fit.
// (Stand-in until the shared slide module's grouping is merged in; same rules.)
import type { VerseHit } from '../../bridge';
import type { VersesPerSlide } from '../../lib/storage';

const SUPERSCRIPT = '⁰¹²³⁴⁵⁶⁷⁸⁹';
const FIT_WEIGHT = 350;
const FIT_COUNT = 4;

function superscript(n: number): string {
  return String(n)
    .split('')
    .map((d) => SUPERSCRIPT[Number(d)])
    .join('');
}

export function mergeHits(group: VerseHit[]): VerseHit {
  if (group.length === 1) return group[0];
  const first = group[0];
  const r = first.reference?.verse ?? 0;
  const s = group[group.length - 1].reference?.verse ?? r;
  const base = first.label.replace(/:\d+(-\d+)?$/, '');
  return {
    label: `${base}:${r}-${s}`,
    text: group.map((h) => `${superscript(h.reference?.verse ?? 0)} ${h.text}`).join(' '),
    translation: first.translation,
    reference: first.reference ? { ...first.reference, verse: r, end_verse: s } : null,
  };
}

export function groupHits(hits: VerseHit[], mode: VersesPerSlide): VerseHit[] {
  const groups: VerseHit[][] = [];
  let cur: VerseHit[] = [];
  let weight = 0;
  for (const h of hits) {
    const w = h.text.length + 4;
    const full =
      mode === 'fit' ? cur.length >= FIT_COUNT || (cur.length > 0 && weight + w > FIT_WEIGHT) : cur.length >= mode;
    if (full) {
      groups.push(cur);
      cur = [];
      weight = 0;
    }
    cur.push(h);
    weight += w;
  }
  if (cur.length > 0) groups.push(cur);
  return groups.map(mergeHits);
}
