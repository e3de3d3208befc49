import { describe, expect, it } from 'vitest';
import { decodeFileText, NotText, UnknownEncoding } from './fileText';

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
    [
      'UTF-16 LE declared after blank lines, without a mark',
      utf16(`\r\n\r\n<?xml version="1.0"?><t>${TITLE}`, true),
      `\r\n\r\n<?xml version="1.0"?><t>${TITLE}`,
    ],
    [
      'UTF-16 BE declared after a blank line, without a mark',
      utf16(`\n<?xml version="1.0"?><t>${TITLE}`, false),
      `\n<?xml version="1.0"?><t>${TITLE}`,
    ],
    // Older song programs wrote the Windows code page and said nothing of it.
    [
      'undeclared text that is not UTF-8',
      [...ascii('Caf'), 0xe9, ...ascii(' Se'), 0xf1, ...ascii('or'), 0x0d, 0x0a],
      'Café Señor\r\n',
    ],
    // A UTF-8 file with one bad byte stays UTF-8: its other letters are not turned into pairs.
    ['UTF-8 with one bad byte', [...utf8('Señor, ten piedad'), 0xff, ...utf8(' é')], 'Señor, ten piedad\ufffd é'],
    [
      'a stray control character in a long text',
      [...ascii('Amazing grace '.repeat(10)), 0x07, ...ascii('\f\v\x1a')],
      `${'Amazing grace '.repeat(10)}\x07\f\v\x1a`,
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

// Files picked with songs by mistake: each is refused by what it is, before any of it is read as text.
describe('a picked file that is not text', () => {
  const zipStart = (first: string) => [
    0x50,
    0x4b,
    0x03,
    0x04,
    ...Array(22).fill(0),
    first.length,
    0,
    0,
    0,
    ...ascii(first),
  ];
  const riff = (kind: string) => [...ascii('RIFF'), 0x24, 0x10, 0, 0, ...ascii(kind), ...ascii('fmt ')];
  it.each([
    ['a word-processor document', zipStart('[Content_Types].xml'), 'an office document'],
    ['a document of the open formats', zipStart('mimetype'), 'an office document'],
    ['a zip archive', zipStart('songs/one.txt'), 'a zip archive'],
    ['an empty zip archive', [0x50, 0x4b, 0x05, 0x06, ...Array(18).fill(0)], 'a zip archive'],
    ['an older word-processor document', [0xd0, 0xcf, 0x11, 0xe0, 0xa1, 0xb1, 0x1a, 0xe1, 0, 0], 'an office document'],
    ['a PNG picture', [0x89, ...ascii('PNG\r\n'), 0x1a, 0x0a, 0, 0, 0, 0x0d, ...ascii('IHDR')], 'a PNG picture'],
    ['a JPEG picture', [0xff, 0xd8, 0xff, 0xe0, 0, 0x10, ...ascii('JFIF')], 'a JPEG picture'],
    ['a GIF picture', ascii('GIF89a\x01\x00'), 'a GIF picture'],
    ['a WebP picture', riff('WEBP'), 'a WebP picture'],
    ['a TIFF picture', [0x49, 0x49, 0x2a, 0x00, 8, 0, 0, 0], 'a TIFF picture'],
    ['a PDF document', ascii('%PDF-1.7\n%\xe2\xe3\n1 0 obj'), 'a PDF document'],
    ['a gzip archive', [0x1f, 0x8b, 0x08, 0, 0, 0], 'a compressed archive'],
    ['a sound file', riff('WAVE'), 'a sound or video file'],
    ['a tagged MP3', [...ascii('ID3'), 4, 0, 0, 0, 0, 0x21], 'a sound or video file'],
    ['an MP4 video', [0, 0, 0, 0x20, ...ascii('ftypisom'), 0, 0, 2, 0], 'a sound or video file'],
    // Without a known start: told by its NUL bytes or its control characters.
    ['bytes with a NUL', [...ascii('[Verse 1]\nAmazing grace'), 0, ...ascii('how sweet')], null],
    ['UTF-16 text without its mark or a declaration', utf16('Amazing grace, how sweet the sound', true), null],
    [
      'bytes of control characters',
      Array.from({ length: 400 }, (_, i) => 0x20 + (i % 90) - (i % 7 === 0 ? 0x1c : 0)),
      null,
    ],
  ])('%s', (_, bytes, kind) => {
    const read = () => decodeFileText(new Uint8Array(bytes));
    expect(read).toThrow(NotText);
    try {
      read();
    } catch (e) {
      expect((e as NotText).kind).toBe(kind);
    }
  });

  // Text that merely begins like one of them is text.
  it.each([['PK is a song'], ['RIFF and WEBP'], ['ID3 of them'], ['GIF87 a song'], ['%PDF is not here']])(
    '%s',
    (text) => {
      expect(decodeFileText(new Uint8Array(ascii(text)))).toBe(text);
    },
  );
});
