// The text of a file the operator picked (a song or a Bible file). Files from other programs come
// in the encodings those programs wrote: the byte-order mark says which, else an XML file's own
// declaration does, else the text is UTF-8, and a text that is not UTF-8 is the Windows code page
// that older song programs wrote (read as UTF-8 its accented letters would each be a U+FFFD). An
// encoding the browser cannot decode is an error that names it: guessing would put wrong letters
// on the wall. A file that is not text at all (a picture, a document of a word processor) is an
// error that says what it is, before a byte of it becomes a song.

export class UnknownEncoding extends Error {
  constructor(readonly encoding: string) {
    super(`The file is written in the encoding “${encoding}”, which this program cannot read.`);
    this.name = 'UnknownEncoding';
  }
}

const BOMS: [number[], string][] = [
  [[0xef, 0xbb, 0xbf], 'utf-8'],
  [[0xff, 0xfe], 'utf-16le'],
  [[0xfe, 0xff], 'utf-16be'],
];

const startsWith = (bytes: Uint8Array, head: number[]) => head.every((b, i) => bytes[i] === b);

export class NotText extends Error {
  /** What the file is, when its first bytes say ("a PNG picture"), else null. */
  constructor(readonly kind: string | null) {
    super(kind === null ? 'The file is not a text file.' : `The file is ${kind}, not a text file.`);
    this.name = 'NotText';
  }
}

const ascii = (s: string) => Array.from(s, (c) => c.charCodeAt(0));
const at = (bytes: Uint8Array, offset: number, head: number[]) => head.every((b, i) => bytes[offset + i] === b);

// The first bytes of the files that are picked with songs by mistake, there to name what the file
// is. Each holds bytes that no text begins with; a binary file of any other kind is still told by
// its control characters (below).
const SIGNATURES: [string, (b: Uint8Array) => boolean][] = [
  ['a PNG picture', (b) => at(b, 0, [0x89, ...ascii('PNG\r\n'), 0x1a, 0x0a])],
  ['a JPEG picture', (b) => at(b, 0, [0xff, 0xd8, 0xff])],
  ['a GIF picture', (b) => at(b, 0, ascii('GIF87a')) || at(b, 0, ascii('GIF89a'))],
  ['a WebP picture', (b) => at(b, 0, ascii('RIFF')) && at(b, 8, ascii('WEBP'))],
  ['a TIFF picture', (b) => at(b, 0, [0x49, 0x49, 0x2a, 0x00]) || at(b, 0, [0x4d, 0x4d, 0x00, 0x2a])],
  ['a PDF document', (b) => at(b, 0, ascii('%PDF-'))],
  // The compound file of the older word processor, spreadsheet and presentation formats.
  ['an office document', (b) => at(b, 0, [0xd0, 0xcf, 0x11, 0xe0, 0xa1, 0xb1, 0x1a, 0xe1])],
  [
    'a compressed archive',
    (b) =>
      at(b, 0, [0x1f, 0x8b, 0x08]) ||
      at(b, 0, [0x37, 0x7a, 0xbc, 0xaf, 0x27, 0x1c]) ||
      at(b, 0, [...ascii('Rar!'), 0x1a, 0x07]),
  ],
  [
    'a sound or video file',
    (b) =>
      (at(b, 0, ascii('ID3')) && b[3] < 0x10 && b[4] === 0) ||
      at(b, 0, [...ascii('OggS'), 0x00]) ||
      at(b, 0, [0x1a, 0x45, 0xdf, 0xa3]) ||
      (b[0] === 0 && at(b, 4, ascii('ftyp'))) ||
      (at(b, 0, ascii('RIFF')) && (at(b, 8, ascii('WAVE')) || at(b, 8, ascii('AVI ')))),
  ],
];

// A zip archive whose first entry is one of these is a word processor's (or spreadsheet's, or
// presentation's) document in one of the zipped formats.
const OFFICE_FIRST_ENTRY = /^(?:\[Content_Types\]\.xml|_rels\/|docProps\/|word\/|xl\/|ppt\/|mimetype)/;

function zipKind(bytes: Uint8Array): string | null {
  const local = at(bytes, 0, [0x50, 0x4b, 0x03, 0x04]);
  if (!local && !at(bytes, 0, [0x50, 0x4b, 0x05, 0x06])) return null;
  if (local && bytes.length >= 30) {
    const nameLength = bytes[26] | (bytes[27] << 8);
    const name = new TextDecoder('latin1').decode(bytes.subarray(30, 30 + nameLength));
    if (OFFICE_FIRST_ENTRY.test(name)) return 'an office document';
  }
  return 'a zip archive';
}

/** What a file is by its first bytes, when they are those of a file that is not text. */
function binaryKind(bytes: Uint8Array): string | null {
  const zip = zipKind(bytes);
  if (zip) return zip;
  return SIGNATURES.find(([, test]) => test(bytes))?.[0] ?? null;
}

/**
 * Whether a decoded text is text: no NUL, and few other control characters (tab, line ends, form
 * feed and the old end-of-file mark aside). Any binary file has them in plenty, as every eighth
 * byte or so; a text file has none, or a stray one.
 */
function looksLikeText(text: string): boolean {
  let controls = 0;
  for (let i = 0; i < text.length; i++) {
    const c = text.charCodeAt(i);
    if (c >= 0x20 && c < 0x7f) continue;
    if (c === 0) return false;
    if (
      (c < 0x20 && c !== 0x09 && c !== 0x0a && c !== 0x0b && c !== 0x0c && c !== 0x0d && c !== 0x1a) ||
      (c >= 0x7f && c < 0xa0)
    )
      controls++;
  }
  return controls * 100 <= text.length;
}

// Without a mark, "<?" as two-byte units tells UTF-16 and its byte order (as XML's own rules do),
// after blank lines too.
function declarationUnits(bytes: Uint8Array): 'utf-16le' | 'utf-16be' | null {
  const blank = (b: number) => b === 0x20 || b === 0x09 || b === 0x0a || b === 0x0d;
  const after = (le: boolean) => {
    let i = 0;
    while (i < 1024 && (le ? blank(bytes[i]) && bytes[i + 1] === 0 : bytes[i] === 0 && blank(bytes[i + 1]))) i += 2;
    return i;
  };
  if (at(bytes, after(true), [0x3c, 0x00, 0x3f, 0x00])) return 'utf-16le';
  if (at(bytes, after(false), [0x00, 0x3c, 0x00, 0x3f])) return 'utf-16be';
  return null;
}

// The declaration sits in the first bytes and is ASCII in every encoding that can name itself so.
const DECLARATION = /^\s*<\?xml\s[^?>]*?\bencoding\s*=\s*(["'])([A-Za-z0-9._:-]{1,40})\1/;

function declaredEncoding(head: string): string | null {
  return DECLARATION.exec(head)?.[2] ?? null;
}

function decoder(label: string): TextDecoder | null {
  try {
    const d = new TextDecoder(label);
    // Some labels map to the "replacement" decoder, which gives nothing but U+FFFD.
    return d.encoding === 'replacement' ? null : d;
  } catch {
    return null;
  }
}

/**
 * Whether bytes that are not all UTF-8 are still mostly so: as many letters written as UTF-8's
 * multi-byte sequences as bytes outside them. A UTF-8 file cut short or with one bad byte is that;
 * text in a single-byte code page almost never holds a sequence at all.
 */
function mostlyUtf8(bytes: Uint8Array): boolean {
  let sequences = 0;
  let stray = 0;
  for (let i = 0; i < bytes.length; i++) {
    const b = bytes[i];
    if (b < 0x80) continue;
    const tail = b >= 0xc2 && b <= 0xdf ? 1 : b >= 0xe0 && b <= 0xef ? 2 : b >= 0xf0 && b <= 0xf4 ? 3 : 0;
    let ok = tail > 0 && i + tail < bytes.length;
    for (let k = 1; ok && k <= tail; k++) ok = (bytes[i + k] & 0xc0) === 0x80;
    if (ok) {
      sequences++;
      i += tail;
    } else stray++;
  }
  return sequences >= stray;
}

// UTF-8 when the bytes are UTF-8 (or mostly so, a bad byte shown as U+FFFD), else the Windows code
// page, which gives every byte a character.
function utf8OrWindows(bytes: Uint8Array): string {
  try {
    return new TextDecoder('utf-8', { fatal: true }).decode(bytes);
  } catch {
    return new TextDecoder(mostlyUtf8(bytes) ? 'utf-8' : 'windows-1252').decode(bytes);
  }
}

function decoded(bytes: Uint8Array): string {
  for (const [mark, encoding] of BOMS)
    if (startsWith(bytes, mark)) return new TextDecoder(encoding).decode(bytes.subarray(mark.length));
  const units = declarationUnits(bytes);
  if (units) return new TextDecoder(units).decode(bytes);
  const head = new TextDecoder('latin1').decode(bytes.subarray(0, 256));
  const declared = declaredEncoding(head);
  if (declared === null) return utf8OrWindows(bytes);
  const d = decoder(declared);
  if (!d) throw new UnknownEncoding(declared);
  // A declaration read byte by byte cannot be UTF-16: such a file was re-saved without changing it.
  if (d.encoding.startsWith('utf-16')) return utf8OrWindows(bytes);
  return d.decode(bytes);
}

/** The file's text; NotText for a file that is not text, UnknownEncoding for one no decoder reads. */
export function decodeFileText(bytes: Uint8Array): string {
  const kind = binaryKind(bytes);
  if (kind !== null) throw new NotText(kind);
  const text = decoded(bytes);
  if (!looksLikeText(text)) throw new NotText(null);
  return text;
}
