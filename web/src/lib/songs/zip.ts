// The page's own zip reader, for song packages. A package comes from anywhere, so every offset and
// length is checked against the bytes, an entry that cannot be read is left out instead of failing
// the package or hanging on it, and what the entries inflate to is capped while they inflate: the
// data goes into the inflater a small piece at a time, and a piece goes in only once what the one
// before gave has been counted, so a bomb is stopped within a few megabytes of its cap.

import { noPause, type Pace } from '../pace';

interface ZipEntry {
  name: string;
  bytes: Uint8Array;
}

export interface ZipOptions {
  /** Only entries whose name passes are inflated (the others cost nothing). */
  want?: (name: string) => boolean;
  /** Upper bound of all inflated bytes together; passing it fails the whole archive (TooLarge). */
  maxTotal?: number;
  /** Upper bound of one entry inflated; passing it fails the whole archive (TooLarge). */
  maxEntry?: number;
  /** Awaited between entries and between pieces of one. */
  pace?: Pace;
}

const DEFAULT_MAX_TOTAL = 256 * 1024 * 1024;

const EOCD = 0x06054b50;
const CENTRAL = 0x02014b50;
const LOCAL = 0x04034b50;
const EOCD_SIZE = 22;
const SEARCH = 66000;

// Deflate gives at most about a thousand times its input, so one piece gives at most 4 MB.
const PIECE = 4096;

export class NotAZip extends Error {
  constructor() {
    super('not a zip file');
  }
}

/** An entry, or all of them together, would inflate past the cap (`entry` for one entry's cap). */
export class TooLarge extends Error {
  constructor(
    readonly limit: number,
    readonly entry: string | null,
  ) {
    super(entry === null ? `unpacks to more than ${limit} bytes` : `${entry} unpacks to more than ${limit} bytes`);
  }
}

const OVER = Symbol('over');

/** Inflates raw deflate data: null on bad data, OVER once more than `limit` bytes have come out. */
async function inflate(data: Uint8Array, limit: number, pace: Pace): Promise<Uint8Array | null | typeof OVER> {
  const inflater = new DecompressionStream('deflate-raw') as ReadableWritablePair<Uint8Array, BufferSource>;
  const writer = inflater.writable.getWriter();
  const reader = inflater.readable.getReader();
  // Each piece is a copy of its own (some engines copy the whole buffer behind a view). The
  // inflater's output side holds nothing unread, so the next write waits for these reads. Bad
  // data rejects the writes as well as the reads below; the reads report it.
  void (async () => {
    for (let at = 0; at < data.byteLength; at += PIECE) await writer.write(data.slice(at, at + PIECE));
    await writer.close();
  })().catch(() => {});
  const chunks: Uint8Array[] = [];
  let size = 0;
  try {
    for (;;) {
      const { done, value } = await reader.read();
      if (done) break;
      size += value.byteLength;
      if (size > limit) {
        await reader.cancel().catch(() => {});
        return OVER;
      }
      chunks.push(value);
      await pace();
    }
  } catch {
    return null;
  }
  const out = new Uint8Array(size);
  let at = 0;
  for (const c of chunks) {
    out.set(c, at);
    at += c.byteLength;
  }
  return out;
}

export async function readZip(bytes: Uint8Array, options: ZipOptions = {}): Promise<ZipEntry[]> {
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  const len = bytes.byteLength;
  const u16 = (at: number) => view.getUint16(at, true);
  const u32 = (at: number) => view.getUint32(at, true);
  const fits = (at: number, n: number) => at >= 0 && n >= 0 && at + n <= len;

  let end = -1;
  for (let at = len - EOCD_SIZE; at >= Math.max(0, len - SEARCH); at--) {
    if (u32(at) === EOCD) {
      end = at;
      break;
    }
  }
  if (end < 0) throw new NotAZip();

  const count = u16(end + 10);
  let at = u32(end + 16);
  const decoder = new TextDecoder('utf-8');
  const maxTotal = options.maxTotal ?? DEFAULT_MAX_TOTAL;
  const maxEntry = options.maxEntry ?? maxTotal;
  const pace = options.pace ?? noPause;
  let total = 0;
  const entries: ZipEntry[] = [];
  for (let n = 0; n < count; n++) {
    if (!fits(at, 46) || u32(at) !== CENTRAL) break;
    const method = u16(at + 10);
    const packed = u32(at + 20);
    const nameLen = u16(at + 28);
    const next = at + 46 + nameLen + u16(at + 30) + u16(at + 32);
    const local = u32(at + 42);
    if (!fits(at + 46, nameLen)) break;
    const name = decoder.decode(bytes.subarray(at + 46, at + 46 + nameLen));
    at = next;
    if (options.want && !options.want(name)) continue;
    if (!fits(local, 30) || u32(local) !== LOCAL) continue;
    const start = local + 30 + u16(local + 26) + u16(local + 28);
    if (!fits(start, packed)) continue;
    const data = bytes.subarray(start, start + packed);
    const limit = Math.min(maxEntry, maxTotal - total);
    let out: Uint8Array | null | typeof OVER = null;
    if (method === 0) out = data.byteLength <= limit ? data : OVER;
    else if (method === 8) out = await inflate(data, limit, pace);
    if (out === OVER) throw limit === maxEntry ? new TooLarge(maxEntry, name) : new TooLarge(maxTotal, null);
    if (out === null) continue;
    total += out.byteLength;
    entries.push({ name, bytes: out });
    await pace();
  }
  return entries;
}
