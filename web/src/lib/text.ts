// Text helpers of the transcript pipelines: which engine texts are noise, how annotations are
// dropped, and how a partial text is cut so that a number that may still grow never fires.

const JUNK_PHRASES = new Set([
  'thank you.',
  'thanks for watching!',
  'you',
  'bye.',
  'thank you',
  'hm',
  'hmm',
  'uh',
  'um',
  'okay',
  'ok',
]);

// Whisper-style engines fill silence with these; a lone short word is almost always a mishearing.
export function isJunk(text: string): boolean {
  const t = text.trim();
  if (t === '') return true;
  if (/^[\d\s.,:;_-]+$/.test(t)) return true;
  if (JUNK_PHRASES.has(t.toLowerCase())) return true;
  return !/\s/.test(t) && [...t].length < 4;
}

// "[music]" and "(laughter)" are the engine describing sound, not words said.
export function stripAnnotations(text: string): string {
  return text
    .replace(/\[[^\]]*\]/g, ' ')
    .replace(/\([^)]*\)/g, ' ')
    .replace(/\s+/g, ' ')
    .trim();
}

export function firstWords(text: string, n: number): string {
  const words = text.trim().split(/\s+/).filter(Boolean);
  const head = words.slice(0, n).join(' ');
  return words.length > n ? head + '…' : head;
}

// The form the voice steps match against.
export function normalise(text: string): string {
  return text
    .toLowerCase()
    .replace(/[^a-z0-9 ]/g, ' ')
    .replace(/\s+/g, ' ')
    .trim();
}

const NUMBER_WORDS = new Set([
  'zero',
  'one',
  'two',
  'three',
  'four',
  'five',
  'six',
  'seven',
  'eight',
  'nine',
  'ten',
  'eleven',
  'twelve',
  'thirteen',
  'fourteen',
  'fifteen',
  'sixteen',
  'seventeen',
  'eighteen',
  'nineteen',
  'twenty',
  'thirty',
  'forty',
  'fifty',
  'sixty',
  'seventy',
  'eighty',
  'ninety',
  'hundred',
]);
const TENS = new Set(['twenty', 'thirty', 'forty', 'fifty', 'sixty', 'seventy', 'eighty', 'ninety', 'hundred']);
const JOINERS = new Set(['and', 'to', 'through', 'thru', 'until', 'till']);

function bare(token: string): string {
  return token
    .replace(/^[\s,.:;-]+/, '')
    .replace(/[.,!?:;-]+$/, '')
    .toLowerCase();
}

function isNumberToken(token: string): boolean {
  const t = token.replace(/^[\s,.:;-]+/, '').replace(/[.,!?]+$/, '');
  if (/^\d+([:.-]\d+)*$/.test(t)) return true;
  return NUMBER_WORDS.has(t.toLowerCase());
}

// A partial ending in "3 16" may go on with "to 18"; "twenty" may become "twenty one". Cutting
// the trailing number (and a "3 16 and" that waits for its second verse) keeps partials from
// firing on a verse the speaker has not finished naming.
export function cutTrailingNumbers(text: string): string {
  const tokens = text.trim().split(/\s+/).filter(Boolean);
  const pop = () => {
    tokens.pop();
    while (tokens.length > 0 && TENS.has(bare(tokens[tokens.length - 1]))) tokens.pop();
  };
  if (tokens.length > 0 && isNumberToken(tokens[tokens.length - 1])) pop();
  while (
    tokens.length >= 2 &&
    JOINERS.has(bare(tokens[tokens.length - 1])) &&
    isNumberToken(tokens[tokens.length - 2])
  ) {
    tokens.pop();
    pop();
  }
  return tokens.join(' ');
}
