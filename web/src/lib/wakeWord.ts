// The wake word "ORV", said letter by letter, as the speech engines write it down. The table is
// reasoned from how recognisers spell out letters, not measured (no speech weights can be had on
// the build machines): add a form as a row, with its reason, in the half it belongs to. A row of
// the first half wakes; a row of the second half is a near form that ordinary speech holds and
// must never wake (the tests say both halves aloud, alone and inside sentences).

interface WakeForm {
  // What the recogniser writes (lower case, before the letters are joined).
  said: string;
  reason: string;
}

export const WAKE_FORMS: readonly WakeForm[] = [
  { said: 'orv', reason: 'the name written as one word' },
  { said: 'o rv', reason: 'a blank after the first letter' },
  { said: 'or v', reason: 'a blank after the second letter (joined back into orv)' },
  { said: 'o r v', reason: 'three letters, each a word of its own (joined back into orv)' },
  { said: 'oh rv', reason: 'the first letter spelled out as its name' },
  { said: 'ohrv', reason: 'the spelled-out first letter run together with the others' },
  { said: 'oh r v', reason: 'spelled-out first letter and single letters (joined into "ohr v")' },
  { said: 'orvee', reason: 'V written as its name, run together' },
  { said: 'or vee', reason: 'V written as its name' },
  { said: 'o r vee', reason: 'letters one by one with V as its name (joined into "or vee")' },
  { said: 'oh r vee', reason: 'O and V as their names (joined into "ohr vee")' },
  { said: 'o rb', reason: 'V misheard as B, a blank after the first letter' },
  { said: 'oh rb', reason: 'V misheard as B, O spelled out' },
  { said: 'ohrb', reason: 'V misheard as B, O spelled out and run together' },
  { said: 'oh r b', reason: 'V misheard as B, O spelled out (joined into "ohr b")' },
  { said: 'o are v', reason: 'R written as the word "are"' },
  { said: 'oh are v', reason: 'R written as "are", O spelled out' },
  { said: 'o are vee', reason: 'R as "are" and V as its name' },
  { said: 'oh are vee', reason: 'O, R and V all written as words' },
  { said: '0rv', reason: 'O misheard as the digit zero' },
  { said: '0 rv', reason: 'O as zero with a blank after it' },
  { said: '0 r v', reason: 'O as zero, then single letters (joined into "0 rv")' },
];

export const NOT_WAKE_FORMS: readonly WakeForm[] = [
  { said: 'orb', reason: 'V misheard as B gives an ordinary word ("the orb of the sun")' },
  { said: 'or b', reason: 'joined into "orb" like the word' },
  { said: 'o r b', reason: 'joined into "orb" like the word' },
  { said: 'or be', reason: 'an ordinary phrase ("whether it is or be")' },
  { said: 'or we', reason: 'an ordinary phrase ("or we shall perish")' },
  { said: 'oh are we', reason: 'an ordinary phrase ("oh, are we ready?")' },
  { said: 'o are we', reason: 'an ordinary phrase ("O are we not his people")' },
  { said: 'our', reason: 'an ordinary word that sounds like "O R"' },
  { said: 'or', reason: 'an ordinary word: the first two letters alone never wake' },
  { said: 'over', reason: 'an ordinary word close to "O V"' },
];

interface Token {
  word: string;
  end: number; // offset in the original text just after the word
}

// Runs of a to z and 0 to 9 are the words; everything else is a blank.
function tokens(text: string): Token[] {
  const out: Token[] = [];
  const re = /[a-z0-9]+/gi;
  for (let m = re.exec(text); m; m = re.exec(text)) out.push({ word: m[0].toLowerCase(), end: m.index + m[0].length });
  return out;
}

interface Joined {
  word: string;
  last: number; // index of the last original token in it
}

// A one-character word joins the word before it when that word is one or two letters: "o r v"
// becomes "orv", "oh r v" becomes "ohr v".
function joinLetters(words: readonly string[]): Joined[] {
  const out: Joined[] = [];
  words.forEach((w, i) => {
    const prev = out[out.length - 1];
    if (words.length > 1 && w.length === 1 && prev && /^[a-z]{1,2}$/.test(prev.word)) {
      prev.word += w;
      prev.last = i;
    } else out.push({ word: w, last: i });
  });
  return out;
}

const joinedForm = (said: string): string[] => joinLetters(said.split(' ')).map((j) => j.word);

const NEVER = new Set(NOT_WAKE_FORMS.map((f) => joinedForm(f.said).join(' ')));
// The forms as they look once letters are joined, longest first so "ohr vee" wins over "ohr v".
const FORMS: string[][] = [...new Set(WAKE_FORMS.map((f) => joinedForm(f.said).join(' ')))]
  .filter((f) => !NEVER.has(f))
  .map((f) => f.split(' '))
  .sort((a, b) => b.join(' ').length - a.join(' ').length);

// The words after the wake word as they were said (punctuation before them dropped), or null when
// the text holds no wake word. Letters are joined only to find the wake word: the rest is taken
// from the original text, so "ORV go to 2 Timothy 3 16" keeps "to 2" apart.
export function findWakeWord(text: string): string | null {
  const toks = tokens(text);
  const joined = joinLetters(toks.map((t) => t.word));
  for (let i = 0; i < joined.length; i++) {
    for (const form of FORMS) {
      if (i + form.length > joined.length) continue;
      if (!form.every((w, k) => joined[i + k].word === w)) continue;
      const lastToken = joined[i + form.length - 1].last;
      const rest = text.slice(toks[lastToken].end);
      return rest.replace(/^[\s.,:;!?'"’”)\]-]+/, '').trim();
    }
  }
  return null;
}
