// The texts made from the notes and the summary: the documents saved with the recording
// ("summary.md", "verses.md"), what Copy notes puts on the clipboard, and the summary slide.
import type { TranslationMeta } from '../bridge';
import type { LiveSummary, SessionVerse } from './aiSummary';
import { DEFAULT_TITLE, localSummary, titleGuess, type SermonNotes, type SummaryPoint } from './sermonNotes';

// Dates and times in the system's locale; injected so the rules are tested with fixed ones.
export interface Clock {
  dateTime(ms: number): string;
  date(ms: number): string;
  // Hours and minutes, two digits each.
  hm(ms: number): string;
}

export const localClock: Clock = {
  dateTime: (ms) =>
    new Date(ms).toLocaleString(undefined, {
      dateStyle: 'medium',
      timeStyle: 'short',
    }),
  date: (ms) => new Date(ms).toLocaleDateString(),
  hm: (ms) => new Date(ms).toLocaleTimeString(undefined, { hour: '2-digit', minute: '2-digit' }),
};

export interface DocContext {
  clock: Clock;
  // The recording's start (milliseconds) and the speech model it was heard with.
  startedAt: number;
  speechModel: string;
  // The compressed audio's name when the media converter is there, else the WAV's.
  audioFile: 'audio.m4a' | 'audio.wav';
}

function headerLine(c: DocContext): string {
  return `${c.clock.dateTime(c.startedAt)} · speech model: ${c.speechModel}`;
}

function finish(lines: string[]): string {
  return lines.join('\n') + '\n';
}

export function aiDocument(s: LiveSummary, c: DocContext, model: string): string {
  const header = headerLine(c);
  const out = [`# ${s.title || header}`, '', `${header} · summary by ${model}`, ''];
  if (s.big_idea) out.push(s.big_idea, '');
  if (s.points.length > 0) {
    out.push('## Points', '');
    s.points.forEach((p, i) => {
      out.push(`${i + 1}. **${p.point}**${p.detail ? ` ${p.detail}` : ''}`);
      if (p.verses.length > 0) out.push(`   Verses: ${p.verses.join(', ')}`);
    });
    out.push('');
  } else out.push('No sermon points were found.', '');
  out.push(
    `Files in this folder: ${c.audioFile} (the recording), transcript.txt (the full raw transcript with times), summary.md (this file), verses.md (only the verses shown).`,
  );
  return finish(out);
}

function verseLines(verses: readonly SessionVerse[], c: DocContext): string[] {
  if (verses.length === 0) return ['None.'];
  return verses.map((v) => `- ${c.clock.hm(v.at)} · **${v.label}** (${v.translation}) ${v.text}`);
}

function localTitle(notes: SermonNotes, lines: readonly string[], c: DocContext): string {
  if (notes.title) return notes.title;
  const guess = titleGuess(notes, lines);
  return guess !== DEFAULT_TITLE ? guess : `Service ${c.clock.date(c.startedAt)}`;
}

export function localDocument(
  notes: SermonNotes,
  lines: readonly string[],
  verses: readonly SessionVerse[],
  c: DocContext,
): string {
  const out = [`# ${localTitle(notes, lines, c)}`, '', headerLine(c), ''];
  if (notes.points.length > 0) {
    out.push('## Outline', '');
    for (const p of notes.points) out.push(`${p.num}. ${p.text}`);
    out.push('');
  }
  out.push('## Verses shown', '', ...verseLines(verses, c), '');
  if (notes.notes.length > 0) {
    out.push('## Key lines', '');
    for (const n of notes.notes) out.push(`- ${n}`);
    out.push('');
  }
  out.push(
    `Files in this folder: ${c.audioFile} (the recording), transcript.txt (raw transcript with times), summary.md (this file).`,
  );
  return finish(out);
}

// A verse's translation under the one name the recording's lists give it: a hit names its
// translation by name, a slide by the label the wall showed (the abbreviation or the name), so a
// list made from both would name one translation two ways. Unknown ones stay as they are.
export function translationName(
  translations: readonly Pick<TranslationMeta, 'id' | 'name' | 'abbrev'>[],
  value: string,
): string {
  const t =
    translations.find((m) => m.name === value) ??
    translations.find((m) => m.id === value || (m.abbrev !== '' && m.abbrev === value));
  return t ? t.name : value;
}

export function versesDocument(verses: readonly SessionVerse[], c: DocContext): string {
  return finish(['# Verses shown', '', headerLine(c), '', ...verseLines(verses, c)]);
}

interface CopyText {
  text: string;
  status: string;
}

// With an AI outline, its document less the line on the folder's files; else the local notes.
export function copyNotes(notes: SermonNotes, ai: LiveSummary | null, c: DocContext, model: string): CopyText {
  if (ai && ai.points.length > 0) {
    const doc = aiDocument(ai, c, model);
    const at = doc.lastIndexOf('\nFiles in this folder:');
    return { text: at >= 0 ? doc.slice(0, at) + '\n' : doc, status: 'AI summary copied to clipboard.' };
  }
  const out: string[] = [];
  if (notes.title) out.push(`Title: ${notes.title}`, '');
  if (notes.points.length > 0) {
    out.push('Outline');
    for (const p of notes.points) {
      out.push(`${p.num}. ${p.text}`);
      const verses = notes.verseLog.filter((v) => v.pointNum === p.num).map((v) => v.label);
      if (verses.length > 0) out.push(`   ${verses.join(' · ')}`);
    }
    out.push('');
  }
  notes.notes.forEach((n, i) => out.push(`${i + 1}. ${n}`));
  return { text: out.join('\n'), status: 'Notes and outline copied to clipboard.' };
}

interface SummarySlide {
  kind: 'summary';
  title: string;
  body: string;
  sub: 'live';
}

// The AI outline's first four points when it has any, else the local outline; null when neither
// has a point.
export function summarySlide(notes: SermonNotes, ai: LiveSummary | null, lines: readonly string[]) {
  const points: SummaryPoint[] =
    ai && ai.points.length > 0
      ? ai.points.slice(0, 4).map((p) => ({ text: p.point, verses: p.verses.slice(0, 4) }))
      : localSummary(notes);
  if (points.length === 0) return null;
  const title = ai?.title || titleGuess(notes, lines);
  const slide: SummarySlide = { kind: 'summary', title, body: JSON.stringify({ points }), sub: 'live' };
  return slide;
}
