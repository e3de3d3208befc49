// The scripture picker's reading of a typed reference against the book table, and the value it
// writes back with the chapter and verses held to what the book has.
import type { BookShape } from '../../bridge';

interface PickerValue {
  book: number;
  chapter: number;
  verse: number | null;
  end: number | null;
}

const TYPED = /^\s*(.+?)\s+(\d+)(?:\s*:\s*(\d+)(?:\s*-\s*(\d+))?)?\s*$/;

function bookKey(name: string): string {
  const k = name.toLowerCase().trim().replace(/\s+/g, ' ');
  return k === 'psalm' ? 'psalms' : k;
}

// The typed value as a place in the table, or null (the text then stays as typed).
export function readPicker(text: string, books: readonly BookShape[]): PickerValue | null {
  const m = TYPED.exec(text);
  if (!m) return null;
  const key = bookKey(m[1]);
  const book = books.findIndex((b) => b.name.toLowerCase() === key);
  if (book < 0) return null;
  return {
    book,
    chapter: Number(m[2]),
    verse: m[3] !== undefined ? Number(m[3]) : null,
    end: m[4] !== undefined ? Number(m[4]) : null,
  };
}

// The chapter within the book, the verse only when the chapter has it, the end only after it.
export function clampPicker(v: PickerValue, books: readonly BookShape[]): PickerValue {
  const shape = books[v.book];
  const chapters = shape?.chapters.length ?? 0;
  const chapter = Math.min(Math.max(1, v.chapter), Math.max(1, chapters));
  const count = shape?.chapters[chapter - 1] ?? 0;
  const verse = v.verse != null && v.verse >= 1 && v.verse <= count ? v.verse : null;
  const end = verse != null && v.end != null && v.end > verse && v.end <= count ? v.end : null;
  return { book: v.book, chapter, verse, end };
}

export function writePicker(v: PickerValue, books: readonly BookShape[]): string {
  const c = clampPicker(v, books);
  const name = books[c.book]?.name ?? '';
  return `${name} ${c.chapter}${c.verse != null ? `:${c.verse}` : ''}${c.end != null ? `-${c.end}` : ''}`;
}

// The range a verse drag chooses: lower to higher.
export function verseRange(a: number, b: number): { verse: number; end: number | null } {
  const lo = Math.min(a, b);
  const hi = Math.max(a, b);
  return { verse: lo, end: hi > lo ? hi : null };
}

const ABBREVIATIONS: Record<string, string> = {
  Genesis: 'Gen',
  Exodus: 'Exo',
  Leviticus: 'Lev',
  Numbers: 'Num',
  Deuteronomy: 'Deut',
  Joshua: 'Josh',
  Judges: 'Judg',
  Ruth: 'Ruth',
  '1 Samuel': '1 Sam',
  '2 Samuel': '2 Sam',
  '1 Kings': '1 Kgs',
  '2 Kings': '2 Kgs',
  '1 Chronicles': '1 Chr',
  '2 Chronicles': '2 Chr',
  Ezra: 'Ezra',
  Nehemiah: 'Neh',
  Esther: 'Est',
  Job: 'Job',
  Psalms: 'Ps',
  Proverbs: 'Prov',
  Ecclesiastes: 'Eccl',
  'Song of Solomon': 'Song',
  Isaiah: 'Isa',
  Jeremiah: 'Jer',
  Lamentations: 'Lam',
  Ezekiel: 'Ezek',
  Daniel: 'Dan',
  Hosea: 'Hos',
  Joel: 'Joel',
  Amos: 'Amos',
  Obadiah: 'Obad',
  Jonah: 'Jon',
  Micah: 'Mic',
  Nahum: 'Nah',
  Habakkuk: 'Hab',
  Zephaniah: 'Zeph',
  Haggai: 'Hag',
  Zechariah: 'Zech',
  Malachi: 'Mal',
  Matthew: 'Matt',
  Mark: 'Mark',
  Luke: 'Luke',
  John: 'John',
  Acts: 'Acts',
  Romans: 'Rom',
  '1 Corinthians': '1 Cor',
  '2 Corinthians': '2 Cor',
  Galatians: 'Gal',
  Ephesians: 'Eph',
  Philippians: 'Phil',
  Colossians: 'Col',
  '1 Thessalonians': '1 Th',
  '2 Thessalonians': '2 Th',
  '1 Timothy': '1 Tim',
  '2 Timothy': '2 Tim',
  Titus: 'Titus',
  Philemon: 'Phlm',
  Hebrews: 'Heb',
  James: 'Jas',
  '1 Peter': '1 Pet',
  '2 Peter': '2 Pet',
  '1 John': '1 Jn',
  '2 John': '2 Jn',
  '3 John': '3 Jn',
  Jude: 'Jude',
  Revelation: 'Rev',
};

export function bookAbbreviation(name: string): string {
  return ABBREVIATIONS[name] ?? Array.from(name).slice(0, 4).join('');
}

export const OLD_TESTAMENT_BOOKS = 39;
