// The text of a file the operator picked (a song or a Bible file). Files from other programs come
// in the encodings those programs wrote: the byte-order mark says which, else an XML file's own
// declaration does, else the text is UTF-8. An encoding the browser cannot decode is an error that
// names it: guessing would put wrong letters on the wall.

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

// Without a mark, "<?" as two-byte units tells UTF-16 and its byte order (as XML's own rules do).
function declarationUnits(bytes: Uint8Array): 'utf-16le' | 'utf-16be' | null {
  if (startsWith(bytes, [0x3c, 0x00, 0x3f, 0x00])) return 'utf-16le';
  if (startsWith(bytes, [0x00, 0x3c, 0x00, 0x3f])) return 'utf-16be';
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

export function decodeFileText(bytes: Uint8Array): string {
  for (const [mark, encoding] of BOMS)
    if (startsWith(bytes, mark)) return new TextDecoder(encoding).decode(bytes.subarray(mark.length));
  const units = declarationUnits(bytes);
  if (units) return new TextDecoder(units).decode(bytes);
  const head = new TextDecoder('latin1').decode(bytes.subarray(0, 256));
  const declared = declaredEncoding(head);
  if (declared === null) return new TextDecoder('utf-8').decode(bytes);
  const d = decoder(declared);
  if (!d) throw new UnknownEncoding(declared);
  // A declaration read byte by byte cannot be UTF-16: such a file was re-saved without changing it.
  if (d.encoding.startsWith('utf-16')) return new TextDecoder('utf-8').decode(bytes);
  return d.decode(bytes);
}
