// Section tags: "V2", "C", "C.2" (a second distinct chorus in catalog text), or an imported file's own
// tag cleaned to upper-case letters and digits.

const LABEL_ROWS: { letter: string; word: RegExp; numbered: 'always' | 'optional' }[] = [
  { letter: 'V', word: /^(?:verse|v)\s*(\d+)$/i, numbered: 'always' },
  { letter: 'C', word: /^(?:chorus|refrain|c)\s*(\d*)$/i, numbered: 'optional' },
  { letter: 'P', word: /^(?:pre-?chorus|p)\s*(\d*)$/i, numbered: 'optional' },
  { letter: 'B', word: /^(?:bridge|b)\s*(\d*)$/i, numbered: 'optional' },
  { letter: 'E', word: /^(?:tag|ending|outro|e)\s*(\d*)$/i, numbered: 'optional' },
  { letter: 'I', word: /^(?:intro|i)\s*(\d*)$/i, numbered: 'optional' },
];

const DISPLAY: Record<string, string> = {
  V: 'Verse',
  C: 'Chorus',
  P: 'Pre-chorus',
  B: 'Bridge',
  E: 'Ending',
  I: 'Intro',
};

/** The text inside a label line's brackets, or null when it cannot be a label. */
export function labelText(line: string, opens = '[(', closes = '])'): string | null {
  let t = line.trim();
  if (t !== '' && opens.includes(t[0])) t = t.slice(1);
  if (t !== '' && closes.includes(t[t.length - 1])) t = t.slice(0, -1);
  t = t.replace(/:$/, '').trim();
  if (t === '' || t.length > 16) return null;
  return t;
}

/** The tag of an ordinary label text (already stripped), or null. */
export function tagOfText(text: string): string | null {
  for (const row of LABEL_ROWS) {
    const m = row.word.exec(text);
    if (m) return row.letter + (m[1] ?? '');
  }
  return null;
}

/** The tag of a label line in plain text, or null when the line is lyrics. */
export function labelTag(line: string): string | null {
  const text = labelText(line);
  if (text === null) return null;
  const known = tagOfText(text);
  if (known) return known;
  // A tag written out by `exportText` when no word reads back to it ("[V1A]", "[C.2]").
  const raw = /^\s*\[([A-Z][A-Z0-9]*(?:\.\d+)?)\]\s*$/.exec(line);
  return raw ? raw[1] : null;
}

/** What the operator sees for a tag: "Verse 3" for V3, "Chorus" for C.2, anything else unchanged. */
export function displayName(tag: string): string {
  const m = /^([A-Z])(\d*)(?:\.\d+)?$/.exec(tag);
  if (!m) return tag;
  const name = DISPLAY[m[1]] ?? m[1];
  return m[2] ? `${name} ${m[2]}` : name;
}

/** An imported file's own section name as a tag: upper case, letters and digits only. */
export function cleanTag(name: string): string {
  return name.toUpperCase().replace(/[^A-Z0-9]/g, '');
}
