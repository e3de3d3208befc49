// What the voice steps read in a line of speech: the clear phrases, the navigation phrases, spoken
// numbers, book names and translation names. Pure functions over the normalised text (lower case,
// a to z, digits and single blanks), so every rule is a table in the tests.

// Words that may stand around a spoken command without making it a sentence: "ok next verse
// please", "now take it down", "let's go back". Anything else around a phrase is preaching
// ("I cannot go back", "it seems to us pretty clear that...") and must not move the screen.
const COMMAND_WORDS = new Set([
  'ok',
  'okay',
  'please',
  'the',
  'now',
  'and',
  'so',
  'alright',
  'then',
  'just',
  'let',
  'lets',
  's',
  'us',
]);

interface PhraseMatch {
  start: number;
  end: number;
}

function findAll(y: string, re: RegExp): PhraseMatch[] {
  const out: PhraseMatch[] = [];
  const g = new RegExp(re.source, 'g');
  for (let m = g.exec(y); m; m = g.exec(y)) {
    out.push({ start: m.index, end: m.index + m[0].length });
    if (m[0].length === 0) g.lastIndex++;
  }
  return out;
}

// True when the words of y outside the match are all command words.
export function standsAlone(y: string, m: PhraseMatch): boolean {
  const rest = (y.slice(0, m.start) + ' ' + y.slice(m.end)).trim();
  return rest === '' || rest.split(/\s+/).every((w) => COMMAND_WORDS.has(w));
}

// The first match of re in y that is a command (or any match when the speaker said the wake word).
function commandMatch(y: string, re: RegExp, anywhere: boolean): PhraseMatch | null {
  const all = findAll(y, re);
  if (anywhere) return all[0] ?? null;
  return all.find((m) => standsAlone(y, m)) ?? null;
}

const W = (alternatives: string) => `(?:${alternatives})`;
const phrase = (body: string) => new RegExp(`(?<![a-z0-9])${body}(?![a-z0-9])`);

const CLEAR_PHRASES: readonly RegExp[] = [
  phrase(`${W('clear|wipe|clean|blank')}(?: ${W('the|that|this')})? ${W('screen|board|slide|projector|display')}`),
  phrase(`take ${W('it|that|this|the verse')} ${W('down|off')}`),
  phrase(`${W('clear|blank')} ${W('it|that')}`),
];

// A clear phrase anywhere in y (the wake word's commands), or only as a command (plain speech).
export function clearPhrase(y: string, anywhere: boolean): boolean {
  return CLEAR_PHRASES.some((re) => commandMatch(y, re, anywhere) !== null);
}

export const NEXT_ALONE = /^(?:(?:ok|okay|and|the) )?next(?: (?:please|one))?$/;
export const NEXT_PHRASES = phrase(W('next verse|next slide|next one|keep going'));
export const PREVIOUS_PHRASES = phrase(W('previous verse|previous slide|go back|last verse|back one'));
export const SHOW_AGAIN_PHRASES = phrase(
  W(
    'show the verse again|show that verse again|show it again|show the verse|put the verse back|put it back up|one more time',
  ),
);

export function commandPhrase(y: string, re: RegExp, anywhere: boolean): boolean {
  return commandMatch(y, re, anywhere) !== null;
}

// "The next verse is verse seventeen" names a number and is no "next verse".
export function namesNumber(y: string): boolean {
  const g = (re: RegExp) => new RegExp(re.source, 'g');
  const rest = y.replace(g(phrase('next verse|previous verse|last verse')), ' ').replace(g(SHOW_AGAIN_PHRASES), ' ');
  return /[0-9]/.test(rest) || /(?<![a-z])(?:chapter|chapters|verse|verses)(?![a-z])/.test(rest);
}

// --- spoken numbers -----------------------------------------------------------------------------

const TENS: Record<string, number> = {
  twenty: 20,
  thirty: 30,
  forty: 40,
  fifty: 50,
  sixty: 60,
  seventy: 70,
  eighty: 80,
  ninety: 90,
};
const UNITS: Record<string, number> = {
  one: 1,
  two: 2,
  to: 2,
  too: 2,
  three: 3,
  four: 4,
  for: 4,
  five: 5,
  six: 6,
  seven: 7,
  eight: 8,
  nine: 9,
  ten: 10,
  eleven: 11,
  twelve: 12,
  thirteen: 13,
  fourteen: 14,
  fifteen: 15,
  sixteen: 16,
  seventeen: 17,
  eighteen: 18,
  nineteen: 19,
  first: 1,
  second: 2,
  third: 3,
};

const words = (text: string) =>
  text
    .toLowerCase()
    .replace(/[^a-z0-9 ]/g, ' ')
    .trim()
    .split(/\s+/)
    .filter(Boolean);

// The number the words start with and how many words it took; null when they name none.
function readNumber(ws: readonly string[]): { n: number; used: number } | null {
  if (ws.length > 0 && /^[0-9]{1,3}$/.test(ws[0])) return { n: Number(ws[0]), used: 1 };
  let n = 0;
  let seen = false;
  let used = 0;
  let afterNumber = false;
  for (let i = 0; i < ws.length; i++) {
    const w = ws[i];
    const isHundred = w === 'hundred' || w === 'hundreds';
    if (isHundred && (seen || i === 0 || ws[i - 1] === 'a')) {
      n = (n === 0 ? 1 : n) * 100;
      seen = afterNumber = true;
    } else if (w === 'a' && (ws[i + 1] === 'hundred' || ws[i + 1] === 'hundreds')) {
      afterNumber = false;
    } else if (w === 'and' && afterNumber && i < ws.length - 1) {
      afterNumber = false;
      continue; // an "and" counts only once the number goes on after it
    } else if (w in TENS && n % 100 === 0) {
      n += TENS[w];
      seen = afterNumber = true;
    } else if (w in UNITS && n % 10 === 0) {
      n += UNITS[w];
      seen = afterNumber = true;
    } else break;
    used = i + 1;
  }
  return seen && n > 0 ? { n, used } : null;
}

export function spokenNumber(text: string): number | null {
  return readNumber(words(text))?.n ?? null;
}

// A number that runs to the end of the words (command words may follow it: "verse 21 please").
export function wholeNumber(ws: readonly string[]): number | null {
  const r = readNumber(ws);
  if (!r) return null;
  return ws.slice(r.used).every((w) => COMMAND_WORDS.has(w)) ? r.n : null;
}

// --- book names ---------------------------------------------------------------------------------

const BOOK_WORDS = [
  'genesis',
  'exodus',
  'leviticus',
  'numbers',
  'deuteronomy',
  'joshua',
  'judges',
  'ruth',
  'samuel',
  'kings',
  'chronicles',
  'ezra',
  'nehemiah',
  'esther',
  'job',
  'psalm',
  'psalms',
  'proverbs',
  'ecclesiastes',
  'song of solomon',
  'songs',
  'isaiah',
  'jeremiah',
  'lamentations',
  'ezekiel',
  'daniel',
  'hosea',
  'joel',
  'amos',
  'obadiah',
  'jonah',
  'micah',
  'nahum',
  'habakkuk',
  'zephaniah',
  'haggai',
  'zechariah',
  'malachi',
  'matthew',
  'mark',
  'luke',
  'john',
  'acts',
  'romans',
  'corinthians',
  'galatians',
  'ephesians',
  'philippians',
  'colossians',
  'thessalonians',
  'timothy',
  'titus',
  'philemon',
  'hebrews',
  'james',
  'peter',
  'jude',
  'revelation',
  'revelations',
];
const BOOK_RE = phrase(W(BOOK_WORDS.join('|')));

export function namesBook(y: string): boolean {
  return BOOK_RE.test(y);
}

// --- translations by name -----------------------------------------------------------------------

interface SpokenTranslation {
  code: string;
  name: string;
  forms: readonly string[];
}

export const SPOKEN_TRANSLATIONS: readonly SpokenTranslation[] = [
  { code: 'nkjv', name: 'New King James Version', forms: ['new king james', 'nkjv'] },
  { code: 'kjv', name: 'King James Version', forms: ['king james', 'kjv', 'authorized version'] },
  { code: 'nasb', name: 'New American Standard Bible', forms: ['new american standard', 'nasb'] },
  { code: 'asv', name: 'American Standard Version', forms: ['american standard', 'asv'] },
  { code: 'nlt', name: 'New Living Translation', forms: ['new living', 'nlt', 'living bible'] },
  { code: 'niv', name: 'New International Version', forms: ['new international', 'niv'] },
  {
    code: 'nirv',
    name: "New International Reader's Version",
    forms: ['nirv', 'international readers', 'international reader'],
  },
  { code: 'esv', name: 'English Standard Version', forms: ['english standard', 'esv'] },
  { code: 'amp', name: 'Amplified Bible', forms: ['amplified'] },
  { code: 'msg', name: 'The Message', forms: ['message bible', 'message translation', 'message version'] },
  { code: 'csb', name: 'Christian Standard Bible', forms: ['christian standard', 'csb', 'hcsb'] },
  { code: 'gnt', name: 'Good News Translation', forms: ['good news translation', 'good news bible', 'gnt'] },
  { code: 'web', name: 'World English Bible', forms: ['world english', 'web bible'] },
  { code: 'bbe', name: 'Bible in Basic English', forms: ['basic english', 'bbe'] },
  { code: 'bsb', name: 'Berean Standard Bible', forms: ['berean', 'bsb'] },
  { code: 'lsv', name: 'Literal Standard Version', forms: ['literal standard', 'lsv'] },
  { code: 'fbv', name: 'Free Bible Version', forms: ['free bible', 'fbv'] },
  { code: 'rsv', name: 'Revised Standard Version', forms: ['revised standard', 'rsv'] },
];

const ONE_WORD_FORMS = new Set(SPOKEN_TRANSLATIONS.flatMap((t) => t.forms.filter((f) => !f.includes(' '))));

// Longest form first; forms of equal length keep the table's order (the sort is stable).
const PAIRS = SPOKEN_TRANSLATIONS.flatMap((row) => row.forms.map((form) => ({ row, form }))).sort(
  (a, b) => b.form.length - a.form.length,
);

const TRIGGERS = new Set(['show', 'read', 'reading', 'display', 'put', 'switch', 'change', 'use', 'give', 'see']);
const AFTER = new Set(['version', 'translation', 'bible', 'please']);

// "n k j v" is nkjv; "a k j v" is "a kjv" (the earliest tail that spells a name wins).
export function prepareForTranslation(text: string): string[] {
  const ws = text
    .toLowerCase()
    .replace(/['’‘]/g, '')
    .replace(/[^a-z0-9 ]/g, ' ')
    .split(/\s+/)
    .filter(Boolean);
  const out: string[] = [];
  for (let i = 0; i < ws.length;) {
    let j = i;
    while (j < ws.length && ws[j].length === 1) j++;
    if (j - i < 2) {
      out.push(ws[i]);
      i = Math.max(j, i + 1);
      continue;
    }
    const run = ws.slice(i, j);
    let s = 0;
    while (s <= run.length - 2 && !ONE_WORD_FORMS.has(run.slice(s).join(''))) s++;
    if (s <= run.length - 2) out.push(...run.slice(0, s), run.slice(s).join(''));
    else out.push(run.join(''));
    i = j;
  }
  return out;
}

function indexOfWords(hay: readonly string[], needle: readonly string[]): number {
  for (let i = 0; i + needle.length <= hay.length; i++) if (needle.every((w, k) => hay[i + k] === w)) return i;
  return -1;
}

export function findSpokenTranslation(text: string): SpokenTranslation | null {
  const ws = prepareForTranslation(text);
  for (const { row, form } of PAIRS) {
    const fw = form.split(' ');
    const at = indexOfWords(ws, fw);
    if (at < 0) continue;
    const before = ws.slice(Math.max(0, at - 4), at);
    const after = ws[at + fw.length];
    const found =
      before.some((w) => TRIGGERS.has(w)) || (after !== undefined && AFTER.has(after)) || ws.length <= fw.length + 2;
    return found ? row : null;
  }
  return null;
}

interface InstalledTranslation {
  id: string;
  name: string;
}

// The installed translation a spoken row names; an installed "New King James Version" is no
// answer to "king james", whose first form lies inside the other row's.
export function mapTranslation<T extends InstalledTranslation>(
  row: SpokenTranslation,
  installed: readonly T[],
): T | null {
  const first = row.forms[0];
  const codeWord = new RegExp(`(?<![a-z0-9])${row.code}(?![a-z0-9])`);
  for (const t of installed) {
    const id = t.id.toLowerCase();
    const name = t.name.toLowerCase();
    if (id === row.code || name === row.name.toLowerCase()) return t;
    if (name.includes(first) || codeWord.test(name)) {
      const shadowed = SPOKEN_TRANSLATIONS.some(
        (other) => other !== row && other.forms[0].includes(first) && name.includes(other.forms[0]),
      );
      if (!shadowed) return t;
    }
  }
  return null;
}

// The status text for a spoken translation that is not installed.
export function notInstalledText(row: SpokenTranslation): string {
  return (
    `${row.name} is not loaded: import it on the Bibles page. ` +
    'Translations owned by their publishers cannot ship with Orvane.'
  );
}
