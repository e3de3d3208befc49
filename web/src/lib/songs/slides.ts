// A song written back as editable text, and songs and text items cut into slides.

import { displayName, labelTag } from './labels';
import { MAX_SLIDES } from './limits';
import type { ServiceSlide, Song, SongSection } from './types';
import { unixLines } from './types';

/**
 * The label line for a tag: the display name when the reader that reads the text back gives the same
 * tag, else the tag itself in brackets, which the plain reader takes as written.
 */
function labelLine(tag: string, catalog: boolean): string {
  const name = `[${displayName(tag)}]`;
  if (catalog) return name;
  return labelTag(name) === tag ? name : `[${tag}]`;
}

/** The sections in the order sung: `order` where it names sections, else all in stored order. */
function sungSections(song: Song): SongSection[] {
  // Each tag's sections, found once (a file may bring thousands of sections and as long an order).
  const byTag = new Map<string, SongSection[]>();
  for (const s of song.sections) {
    const same = byTag.get(s.tag);
    if (same) same.push(s);
    else byTag.set(s.tag, [s]);
  }
  const named = song.order.filter((tag) => byTag.has(tag));
  if (named.length === 0) return song.sections;
  // The n-th mention of a tag is its n-th section when it has that many (a plain song can hold two
  // sections of one tag), else its last one.
  const seen = new Map<string, number>();
  return named.map((tag) => {
    const same = byTag.get(tag) as SongSection[];
    const n = seen.get(tag) ?? 0;
    seen.set(tag, n + 1);
    return same[Math.min(n, same.length - 1)];
  });
}

export function exportText(song: Song): string {
  const parts: string[] = [song.title, ''];
  if (song.source === undefined) {
    for (const s of song.sections) parts.push(labelLine(s.tag, false), s.text, '');
  } else {
    const lastUnder = new Map<string, string>();
    for (const s of sungSections(song)) {
      const name = displayName(s.tag);
      if (lastUnder.get(name) === s.tag) parts.push(labelLine(s.tag, true), '');
      else parts.push(labelLine(s.tag, true), s.text, '');
      lastUnder.set(name, s.tag);
    }
  }
  return `${parts.join('\n').trim()}\n`;
}

// At most `max` slides (MAX_SLIDES): the first of a song that would give more.
export function songSlides(song: Song, perSlide = 4, max = MAX_SLIDES): ServiceSlide[] {
  const slides: ServiceSlide[] = [];
  const n = Math.max(1, Math.floor(perSlide));
  for (const section of sungSections(song)) {
    if (slides.length >= max) break;
    let groups: string[][];
    if (song.keepSlides) {
      groups = [[section.text]];
    } else {
      const lines = section.text.split('\n').filter((l) => l.trim() !== '');
      if (lines.length <= n) groups = [lines];
      else {
        const count = Math.ceil(lines.length / n);
        const size = Math.ceil(lines.length / count);
        groups = [];
        for (let i = 0; i < lines.length; i += size) groups.push(lines.slice(i, i + size));
      }
    }
    const name = displayName(section.tag);
    groups.slice(0, max - slides.length).forEach((g, i) => {
      slides.push({
        kind: 'text',
        title: '',
        body: g.join('\n'),
        sub: song.title,
        label: groups.length > 1 ? `${name} (${i + 1}/${groups.length})` : name,
      });
    });
  }
  return slides;
}

export function textSlides(item: { title: string; body: string }): ServiceSlide[] {
  const paragraphs = unixLines(item.body)
    .split(/\n[ \t]*\n/)
    .map((p) => p.trim())
    .filter((p) => p !== '');
  if (paragraphs.length === 0) return [{ kind: 'text', title: item.title, body: '', sub: '', label: item.title }];
  return paragraphs.map((p, i) => ({
    kind: 'text',
    title: i === 0 ? item.title : '',
    body: p,
    sub: '',
    label: `${i + 1}. ${Array.from(p.split('\n')[0]).slice(0, 40).join('')}`,
  }));
}
