// The reading follow's words: what of a text counts when matching speech against a slide (and a
// quotation against the verse on screen), and whether the slide on screen has been read aloud.

const STOP_WORDS = new Set(
  (
    'the and that for with his her him she they them their you your our ours this these those was were are ' +
    'has had have not but from all any one two who whom what when where which will would shall should unto ' +
    'upon thee thou thy thine ye hath doth also into out over then than there here been being came come said ' +
    'say says saith let may might did does done very much many more most such even only own same other some ' +
    'each every both just now yet nor because about after before again verse verses'
  ).split(' '),
);

const ENDINGS = ['eth', 'est', 'ing', 'ed', 'es', 's'];

export function stem(word: string): string {
  let w = word;
  // The longest ending first: "giveth" loses "eth", not "h".
  for (const e of ENDINGS)
    if (w.endsWith(e)) {
      w = w.slice(0, w.length - e.length);
      break;
    }
  if (w.length >= 2 && w[w.length - 1] === w[w.length - 2]) w = w.slice(0, -1);
  if (w.endsWith('e') && w.length - 1 >= 3) w = w.slice(0, -1);
  return w;
}

export function followTokens(text: string): string[] {
  const out: string[] = [];
  for (const run of text.toLowerCase().match(/[a-z]+/g) ?? []) {
    if (run.length < 3 || STOP_WORDS.has(run)) continue;
    const s = stem(run);
    if (s.length >= 3) out.push(s);
  }
  return out;
}

const distinct = (xs: readonly string[]) => [...new Set(xs)];

// The slide on screen is read when most of it and its last word were heard, or when the speaker
// has gone on into the first words of the next slide.
export function slideRead(heard: ReadonlySet<string>, slideText: string, nextText: string | null): boolean {
  const slide = followTokens(slideText);
  const own = distinct(slide);
  if (own.length > 0) {
    const got = own.filter((t) => heard.has(t)).length;
    if (got * 2 >= own.length && heard.has(slide[slide.length - 1])) return true;
  }
  if (nextText === null) return false;
  const first = distinct(followTokens(nextText)).slice(0, 4);
  if (first.length < 3 || first.filter((t) => !heard.has(t)).length > 1) return false;
  const mine = new Set(own);
  const fresh = first.filter((t) => !mine.has(t));
  return fresh.length === 0 || fresh.some((t) => heard.has(t));
}
