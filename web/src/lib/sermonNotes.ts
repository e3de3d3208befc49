// Sermon notes made in the page, with no outside service: the title and numbered points the
// preacher announces, the verses shown with the line that brought them up, and key lines. The
// rules work on a plain record the notes store owns; they never call the core.
import { firstWords, stripAnnotations } from './text';

interface SermonPoint {
  num: number;
  text: string;
}

interface VerseLogEntry {
  label: string;
  line: string;
  // The highest point announced when the verse went up, so the outline can file it under it.
  pointNum: number | null;
}

export interface SermonNotes {
  title: string | null;
  points: SermonPoint[];
  verseLog: VerseLogEntry[];
  notes: string[];
}

const NOTES_LIMIT = 30;
const VERSE_LOG_LIMIT = 24;
const KEY_LINE_WORDS = 14;

export function emptyNotes(): SermonNotes {
  return { title: null, points: [], verseLog: [], notes: [] };
}

export function cloneNotes(n: SermonNotes): SermonNotes {
  return {
    title: n.title,
    points: n.points.map((p) => ({ ...p })),
    verseLog: n.verseLog.map((v) => ({ ...v })),
    notes: [...n.notes],
  };
}

function words(text: string): string[] {
  return text.trim().split(/\s+/).filter(Boolean);
}

// The first n words, without the mark that says more were cut.
function headWords(text: string, n: number): string {
  return words(text).slice(0, n).join(' ');
}

export function addNote(n: SermonNotes, text: string): void {
  const t = text.trim();
  if (t === '' || n.notes[n.notes.length - 1] === t) return;
  n.notes.push(t);
  if (n.notes.length > NOTES_LIMIT) n.notes.splice(0, n.notes.length - NOTES_LIMIT);
}

// Matched anywhere, inside longer words too ("across", "lordship", "prayer").
const KEY_WORDS = /god|jesus|lord|christ|love|faith|grace|cross|spirit|pray|mercy/i;

export function keyLine(n: SermonNotes, line: string): void {
  if (words(line).length < KEY_LINE_WORDS || !KEY_WORDS.test(line)) return;
  addNote(n, firstWords(line, KEY_LINE_WORDS));
}

function verseNote(label: string, text: string): string {
  return `${label} — ${firstWords(text, 12)}`;
}

function highestPoint(n: SermonNotes): number | null {
  return n.points.length === 0 ? null : Math.max(...n.points.map((p) => p.num));
}

// A show without a triggering line (a verse found by hand, navigation) goes into the key lines
// only; one with a line, even an empty one, also into the verse log the outline files by point.
export function verseShown(n: SermonNotes, label: string, text: string, trigger: string | null): void {
  if (trigger !== null) {
    n.verseLog.push({ label, line: trigger, pointNum: highestPoint(n) });
    if (n.verseLog.length > VERSE_LOG_LIMIT) n.verseLog.splice(0, n.verseLog.length - VERSE_LOG_LIMIT);
  }
  addNote(n, verseNote(label, text));
}

// A swap replaced the verse: it was never really part of the sermon.
export function verseWithdrawn(n: SermonNotes, label: string): void {
  for (let i = n.verseLog.length - 1; i >= 0; i--)
    if (n.verseLog[i].label === label) {
      n.verseLog.splice(i, 1);
      break;
    }
  const head = `${label} — `;
  for (let i = n.notes.length - 1; i >= 0; i--)
    if (n.notes[i].startsWith(head)) {
      n.notes.splice(i, 1);
      break;
    }
}

// "the title of my sermon is …", "my title: …". "is:" is how speech-to-text often writes it.
const TITLE = /title\s*(?:\s(?:of\s+(?:my|the|his|her)\s+(?:message|sermon|teaching)))?\s*(?:\bis\b\s*:?|:)\s*(.*)$/i;

const NUMBER_WORDS = ['one', 'two', 'three', 'four', 'five', 'six', 'seven', 'eight', 'nine', 'ten'];
// "point 2", "point number two", "point no. 3", "point #4", and "checkpoint 5" (the end of a word).
const POINT = new RegExp(
  `point\\s+(?:(?:number|no\\.?)\\s*|#\\s*)?(\\d{1,2}|${NUMBER_WORDS.join('|')})(?![a-z0-9])`,
  'gi',
);

function pointNumber(token: string): number {
  const w = NUMBER_WORDS.indexOf(token.toLowerCase());
  return w >= 0 ? w + 1 : Number(token);
}

function pointText(rest: string): string {
  const cut = rest.split(/[.?!]/)[0];
  return cut.replace(/^[\s,:-]+/, '').replace(/[\s,]+$/, '');
}

// The spoken title and points of one cleaned final line; answers the messages for the status
// line, in the order they happened.
export function titleAndOutline(n: SermonNotes, line: string): string[] {
  const messages: string[] = [];
  const title = TITLE.exec(line);
  if (title) {
    const rest = stripAnnotations(title[1])
      .replace(/[.!]+$/, '')
      .trim();
    if (rest.length >= 3) {
      n.title = headWords(rest, 12);
      messages.push(`Sermon title set: ${n.title}`);
    }
  }
  const found = [...line.matchAll(POINT)];
  found.forEach((m, i) => {
    const num = pointNumber(m[1]);
    if (num < 1 || num > 12) return;
    const from = (m.index ?? 0) + m[0].length;
    const to = i + 1 < found.length ? (found[i + 1].index ?? line.length) : line.length;
    const text = headWords(pointText(line.slice(from, to)), 12);
    if (text === '') return;
    n.points = [...n.points.filter((p) => p.num !== num), { num, text }].sort((a, b) => a.num - b.num);
    messages.push(`Point ${num} registered: ${text}`);
  });
  return messages;
}

const GUESS = /(?:this morning|today|the message|the theme|the title|we are (?:looking|talking)|preaching)[^.]{0,90}/i;

export const DEFAULT_TITLE = 'Sermon summary';

// The title for the summary slide when the preacher announced none: the first line (of the last
// 80) that sounds like an introduction of the subject.
export function titleGuess(n: SermonNotes, lines: readonly string[]): string {
  if (n.title) return n.title;
  for (const line of lines.slice(-80)) {
    const m = GUESS.exec(line);
    if (m) return firstWords(m[0], 10);
  }
  return DEFAULT_TITLE;
}

export interface SummaryPoint {
  text: string;
  verses: string[];
}

// "John 3:16" and "John 3:16-18" are both "John 3".
function chapterOf(label: string): string {
  return label.replace(/:\d+(?:\s*[-–]\s*\d+)?$/, '');
}

// At most 4 points of at most 4 verses: the spoken points with the verses shown under each, else
// the verses shown grouped by chapter and headed by the line that brought the group up.
export function localSummary(n: SermonNotes): SummaryPoint[] {
  if (n.points.length > 0)
    return n.points.slice(0, 4).map((p) => ({
      text: p.text,
      verses: n.verseLog
        .filter((v) => v.pointNum === p.num)
        .map((v) => v.label)
        .slice(0, 4),
    }));
  const groups: SummaryPoint[] = [];
  for (const v of n.verseLog.slice(-14)) {
    const last = groups[groups.length - 1];
    if (last && last.verses.some((l) => chapterOf(l) === chapterOf(v.label))) {
      if (last.verses.length <= 3) last.verses.push(v.label);
      continue;
    }
    groups.push({ text: v.line.trim() === '' ? v.label : firstWords(v.line, 10), verses: [v.label] });
    if (groups.length >= 4) break;
  }
  return groups;
}
