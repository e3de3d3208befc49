// Catalog lyrics arrive as a web page's HTML from a remote site. They become text with string
// operations only, in fixed steps: nothing of them is ever parsed into live markup, so a hostile
// fragment ("<img src=x onerror=...>") can run nothing, and what is left is shown as text.

const NAMED: Record<string, string> = {
  amp: '&',
  lt: '<',
  gt: '>',
  quot: '"',
  apos: "'",
  nbsp: ' ',
  hellip: '…',
  ndash: '–',
  mdash: '—',
  lsquo: '‘',
  rsquo: '’',
  ldquo: '“',
  rdquo: '”',
};

/**
 * Character references decoded in one pass, so "&amp;lt;" stays the text "&lt;". A numeric
 * reference to a Unicode code point (0 to 10FFFF) becomes that character, anything else stays as
 * written; a lone surrogate's code point gives that code unit, as the page's strings hold it.
 */
export function decodeEntities(text: string): string {
  return text.replace(/&(#[xX][0-9a-fA-F]+|#\d+|[a-zA-Z]+);/g, (whole, ref: string) => {
    if (ref[0] === '#') {
      const hex = ref[1] === 'x' || ref[1] === 'X';
      const digits = hex ? ref.slice(2) : ref.slice(1);
      // Long runs of digits are out of range whatever they say; parseInt would round them.
      if (digits.replace(/^0+/, '').length > 8) return whole;
      const code = parseInt(digits, hex ? 16 : 10);
      if (!(code >= 0 && code <= 0x10ffff)) return whole;
      return code >= 0xd800 && code <= 0xdfff ? String.fromCharCode(code) : String.fromCodePoint(code);
    }
    return NAMED[ref.toLowerCase()] ?? whole;
  });
}

const PARAGRAPH = /<p[\s\S]*?<\/p>/gi;
const LINE_BREAK = /<br\s*\/?\s*>/gi;
// A tag: "<" and what follows up to ">", never over another "<". A tag holds none, and a "<" that
// opens no tag ("1 < 2") is text; a pattern that let a tag run over one would take that text with
// it, and would scan to the end of the text again from every "<" that no ">" follows.
export const TAG = /<[^<>]*>/g;

/** The lyrics of a catalog page's HTML as plain text, one lyric line a line, stanzas by blank lines. */
export function lyricsFromHtml(html: string): string {
  // 1. Paragraphs that hold line breaks mark stanzas by paragraph; without any, a paragraph is a line.
  const stanzas = (html.match(PARAGRAPH) ?? []).some((p) => /<br\s*\/?\s*>/i.test(p));
  let text = html
    // 2. White space between one paragraph and the next is the page's layout, not the lyrics'.
    .replace(/<\/p>\s+(?=<p)/gi, '</p>')
    // 3.
    .replace(LINE_BREAK, '\n')
    // 4.
    .replace(/<\/p>/gi, stanzas ? '\n\n' : '\n')
    // 5. Block ends.
    .replace(/<\/(?:div|pre|h\d|li)\s*>/gi, '\n\n')
    // 6. Every other tag.
    .replace(TAG, '');
  // 7.
  text = decodeEntities(text);
  // 8.
  return text
    .replace(/\r\n?/g, '\n')
    .split('\n')
    .map((l) => l.replace(/\u00a0/g, ' ').trim())
    .join('\n')
    .replace(/\n{3,}/g, '\n\n')
    .trim();
}
