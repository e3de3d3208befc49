// How the slides' letters may be set: which runs of a text may be letter-spaced, and which way a
// line of text runs. Both are read from the text alone, as the web view reads it.

// Scripts whose letters join their neighbours (Arabic, Syriac, N'Ko, Mongolian and the other
// cursive scripts), stack and share a headstroke (Devanagari and the other Indic scripts), or set
// their vowels and tones above and below the letter (Thai, Lao, Tibetan, Myanmar, Khmer and their
// neighbours). Spacing such letters apart breaks the word into loose shapes and strands the marks,
// so titles set them unspaced.
const JOINED: readonly (readonly [number, number])[] = [
  [0x0600, 0x074f], // Arabic, Syriac
  [0x0750, 0x077f], // Arabic Supplement
  [0x07c0, 0x07ff], // N'Ko
  [0x0840, 0x08ff], // Mandaic, Syriac Supplement, Arabic Extended-B and -A
  [0x0900, 0x0dff], // Devanagari to Sinhala
  [0x0e00, 0x0fff], // Thai, Lao, Tibetan
  [0x1000, 0x109f], // Myanmar
  [0x1780, 0x17ff], // Khmer
  [0x1800, 0x18af], // Mongolian
  [0x1980, 0x1aaf], // New Tai Lue, Khmer Symbols, Buginese, Tai Tham
  [0x1b00, 0x1bff], // Balinese, Sundanese, Batak
  [0x1cd0, 0x1cff], // Vedic Extensions
  [0xa840, 0xa87f], // Phags-pa
  [0xa8e0, 0xa8ff], // Devanagari Extended
  [0xa980, 0xaadf], // Javanese, Myanmar Extended-B, Cham, Myanmar Extended-A, Tai Viet
  [0xfb50, 0xfdff], // Arabic Presentation Forms-A
  [0xfe70, 0xfefe], // Arabic Presentation Forms-B
  [0x10ac0, 0x10aff], // Manichaean
  [0x10b80, 0x10baf], // Psalter Pahlavi
  [0x10d00, 0x10d3f], // Hanifi Rohingya
  [0x10ec0, 0x10eff], // Arabic Extended-C
  [0x10f30, 0x10fdf], // Sogdian, Old Uyghur, Chorasmian
  [0x11660, 0x1167f], // Mongolian Supplement
  [0x11b00, 0x11b5f], // Devanagari Extended-A
  [0x1e900, 0x1e95f], // Adlam
];

// Letters of right-to-left scripts: Hebrew to Arabic Extended-A, the Hebrew and Arabic
// presentation forms, and the right-to-left blocks of the supplementary planes.
const RIGHT_TO_LEFT: readonly (readonly [number, number])[] = [
  [0x0590, 0x08ff],
  [0xfb1d, 0xfdff],
  [0xfe70, 0xfefe],
  [0x10800, 0x10fff],
  [0x1e800, 0x1efff],
];

function within(ranges: readonly (readonly [number, number])[], cp: number): boolean {
  for (const [lo, hi] of ranges) if (cp >= lo && cp <= hi) return true;
  return false;
}

const LETTER = /\p{L}/u;

type Lettering = 'joined' | 'spaced' | 'neutral';

// Marks, blanks, digits and punctuation belong to no script of their own: they go with the run
// before them (a mark stays on its letter), or the one after at the start of the text.
function letteringOf(ch: string): Lettering {
  const cp = ch.codePointAt(0) ?? 0;
  if (within(JOINED, cp)) return 'joined';
  return LETTER.test(ch) ? 'spaced' : 'neutral';
}

interface LetterRun {
  text: string;
  joined: boolean;
}

/** The text cut into runs that may be letter-spaced and runs of joined scripts that may not. */
export function letterRuns(text: string): LetterRun[] {
  const runs: LetterRun[] = [];
  let lead = '';
  for (const ch of text) {
    const kind = letteringOf(ch);
    const last = runs[runs.length - 1];
    if (kind === 'neutral') {
      if (last) last.text += ch;
      else lead += ch;
    } else if (last && last.joined === (kind === 'joined')) {
      last.text += ch;
    } else {
      runs.push({ text: (runs.length === 0 ? lead : '') + ch, joined: kind === 'joined' });
    }
  }
  if (runs.length === 0) return text === '' ? [] : [{ text, joined: false }];
  return runs;
}

export type Direction = 'ltr' | 'rtl';

const LRM = 0x200e;
const RLM = 0x200f;
const ALM = 0x061c;
const ISOLATE_OPEN = new Set([0x2066, 0x2067, 0x2068]);
const ISOLATE_CLOSE = 0x2069;

/**
 * The direction of one paragraph, as a paragraph whose direction comes from its text takes it:
 * from its first strong letter, skipping isolated runs; left to right when it has none.
 */
export function paragraphDirection(text: string): Direction {
  let isolated = 0;
  for (const ch of text) {
    const cp = ch.codePointAt(0) ?? 0;
    if (ISOLATE_OPEN.has(cp)) isolated++;
    else if (cp === ISOLATE_CLOSE) isolated = Math.max(0, isolated - 1);
    else if (isolated > 0) continue;
    else if (cp === LRM) return 'ltr';
    else if (cp === RLM || cp === ALM) return 'rtl';
    else if (LETTER.test(ch)) return within(RIGHT_TO_LEFT, cp) ? 'rtl' : 'ltr';
  }
  return 'ltr';
}

interface Paragraph {
  start: number;
  end: number;
  dir: Direction;
}

/**
 * The paragraphs of a text node with their directions. A line feed ends a paragraph only where
 * the element keeps line breaks; elsewhere it is a blank like any other.
 */
export function paragraphs(text: string, keepsLineBreaks: boolean): Paragraph[] {
  const out: Paragraph[] = [];
  let start = 0;
  const cut = (end: number) => out.push({ start, end, dir: paragraphDirection(text.slice(start, end)) });
  if (keepsLineBreaks)
    for (let i = text.indexOf('\n'); i >= 0; i = text.indexOf('\n', start)) {
      cut(i);
      start = i + 1;
    }
  cut(text.length);
  return out;
}
