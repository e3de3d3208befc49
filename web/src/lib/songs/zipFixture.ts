// Zip files built byte by byte for the reader's tests, so each can be broken in one chosen place.

interface FixtureEntry {
  name: string;
  data: Uint8Array;
  deflate?: boolean;
}

export async function deflateRaw(data: Uint8Array): Promise<Uint8Array> {
  const source = new ReadableStream<Uint8Array>({
    start(c) {
      c.enqueue(data);
      c.close();
    },
  });
  const out = source.pipeThrough(new CompressionStream('deflate-raw') as ReadableWritablePair<Uint8Array, Uint8Array>);
  return new Uint8Array(await new Response(out).arrayBuffer());
}

interface BuiltZip {
  bytes: Uint8Array;
  /** Where the central directory starts and where each entry's directory record starts. */
  directory: number;
  records: number[];
  end: number;
}

export async function buildZip(entries: FixtureEntry[], comment = 0): Promise<BuiltZip> {
  const enc = new TextEncoder();
  const locals: Uint8Array[] = [];
  const centrals: Uint8Array[] = [];
  let offset = 0;
  for (const e of entries) {
    const name = enc.encode(e.name);
    const packed = e.deflate ? await deflateRaw(e.data) : e.data;
    const local = new Uint8Array(30 + name.length + packed.length);
    const lv = new DataView(local.buffer);
    lv.setUint32(0, 0x04034b50, true);
    lv.setUint16(4, 20, true);
    lv.setUint16(8, e.deflate ? 8 : 0, true);
    lv.setUint32(18, packed.length, true);
    lv.setUint32(22, e.data.length, true);
    lv.setUint16(26, name.length, true);
    local.set(name, 30);
    local.set(packed, 30 + name.length);
    const central = new Uint8Array(46 + name.length);
    const cv = new DataView(central.buffer);
    cv.setUint32(0, 0x02014b50, true);
    cv.setUint16(4, 20, true);
    cv.setUint16(6, 20, true);
    cv.setUint16(10, e.deflate ? 8 : 0, true);
    cv.setUint32(20, packed.length, true);
    cv.setUint32(24, e.data.length, true);
    cv.setUint16(28, name.length, true);
    cv.setUint32(42, offset, true);
    central.set(name, 46);
    locals.push(local);
    centrals.push(central);
    offset += local.length;
  }
  const directory = offset;
  const records: number[] = [];
  let size = 0;
  for (const c of centrals) {
    records.push(directory + size);
    size += c.length;
  }
  const end = new Uint8Array(22 + comment);
  const ev = new DataView(end.buffer);
  ev.setUint32(0, 0x06054b50, true);
  ev.setUint16(8, entries.length, true);
  ev.setUint16(10, entries.length, true);
  ev.setUint32(12, size, true);
  ev.setUint32(16, directory, true);
  ev.setUint16(20, Math.min(comment, 0xffff), true);
  end.fill(0x20, 22);
  const bytes = new Uint8Array(directory + size + end.length);
  let at = 0;
  for (const part of [...locals, ...centrals, end]) {
    bytes.set(part, at);
    at += part.length;
  }
  return { bytes, directory, records, end: directory + size };
}

export const utf8 = (text: string) => new TextEncoder().encode(text);
