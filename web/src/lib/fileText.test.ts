import { describe, expect, it } from 'vitest';
import { decodeFileText, UnknownEncoding } from './fileText';

const TITLE = 'Mám zde přátele'; // Czech, in windows-1250 and ISO-8859-2 alike
const ascii = (s: string) => Array.from(s, (c) => c.charCodeAt(0));
const utf8 = (s: string) => Array.from(new TextEncoder().encode(s));
const utf16 = (s: string, le: boolean) =>
  Array.from(s).flatMap((c) => {
    const u = c.charCodeAt(0);
    return le ? [u & 0xff, u >> 8] : [u >> 8, u & 0xff];
  });
// "Mám zde přátele" in the two Central European single-byte encodings.
const central = [0x4d, 0xe1, 0x6d, 0x20, 0x7a, 0x64, 0x65, 0x20, 0x70, 0xf8, 0xe1, 0x74, 0x65, 0x6c, 0x65];
const declared = (enc: string, q = "'") => `<?xml version=${q}1.0${q} encoding=${q}${enc}${q}?><title>`;

describe('the text of a picked file', () => {
  it.each([
    ['UTF-8 without a mark', utf8(`<title>${TITLE}`), `<title>${TITLE}`],
    ['UTF-8 with its mark', [0xef, 0xbb, 0xbf, ...utf8(`<title>${TITLE}`)], `<title>${TITLE}`],
    ['UTF-16 LE with its mark', [0xff, 0xfe, ...utf16(`<title>${TITLE}`, true)], `<title>${TITLE}`],
    ['UTF-16 BE with its mark', [0xfe, 0xff, ...utf16(`<title>${TITLE}`, false)], `<title>${TITLE}`],
    [
      'UTF-16 LE declared, without a mark',
      utf16(`<?xml version="1.0"?><t>${TITLE}`, true),
      `<?xml version="1.0"?><t>${TITLE}`,
    ],
    ['WINDOWS-1250 declared', [...ascii(declared('WINDOWS-1250')), ...central], declared('WINDOWS-1250') + TITLE],
    ['ISO-8859-2 declared', [...ascii(declared('ISO-8859-2', '"')), ...central], declared('ISO-8859-2', '"') + TITLE],
    ['UTF-8 declared', [...ascii(declared('utf-8')), ...utf8(TITLE)], declared('utf-8') + TITLE],
    // A mark says more than a declaration: the file was saved again and its declaration kept.
    [
      'a mark over the declaration',
      [0xef, 0xbb, 0xbf, ...ascii(declared('windows-1250')), ...utf8(TITLE)],
      declared('windows-1250') + TITLE,
    ],
    ['UTF-16 declared in single bytes', [...ascii(declared('UTF-16')), ...utf8(TITLE)], declared('UTF-16') + TITLE],
    [
      'a declaration without an encoding',
      [...ascii('<?xml version="1.0"?>'), ...utf8(TITLE)],
      `<?xml version="1.0"?>${TITLE}`,
    ],
    [
      'an encoding named later than the declaration',
      utf8(`<a encoding="windows-1250">${TITLE}`),
      `<a encoding="windows-1250">${TITLE}`,
    ],
  ])('%s', (_, bytes, text) => {
    expect(decodeFileText(new Uint8Array(bytes))).toBe(text);
  });

  it.each(['X-UNHEARD-OF', 'iso-2022-kr'])('refuses the unknown encoding %s, naming it', (enc) => {
    const bytes = new Uint8Array([...ascii(declared(enc)), ...central]);
    expect(() => decodeFileText(bytes)).toThrow(UnknownEncoding);
    expect(() => decodeFileText(bytes)).toThrow(`“${enc}”`);
  });
});
