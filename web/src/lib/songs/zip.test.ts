import { afterEach, describe, expect, it, vi } from 'vitest';
import { NotAZip, readZip, TooLarge } from './zip';
import { readVideoPsalmPackage } from './videopsalm';
import { buildZip, deflateRaw, utf8 } from './zipFixture';

const text = (b: Uint8Array) => new TextDecoder().decode(b);

describe('zip reader', () => {
  it('reads stored and deflated entries in directory order and leaves out other methods', async () => {
    const zip = await buildZip([
      { name: 'a.txt', data: utf8('stored') },
      { name: 'dir/b.txt', data: utf8('deflated '.repeat(50)), deflate: true },
      { name: 'c.bin', data: utf8('bzip2') },
    ]);
    new DataView(zip.bytes.buffer).setUint16(zip.records[2] + 10, 12, true);
    const entries = await readZip(zip.bytes);
    expect(entries.map((e) => [e.name, text(e.bytes)])).toEqual([
      ['a.txt', 'stored'],
      ['dir/b.txt', 'deflated '.repeat(50)],
    ]);
  });

  it.each([
    [65000, 0, true],
    [65000, 1100, false],
  ])('a comment of %i bytes and %i more after it: end record found %s', async (comment, more, found) => {
    const zip = await buildZip([{ name: 'a', data: utf8('x') }], comment);
    const bytes = new Uint8Array(zip.bytes.length + more);
    bytes.set(zip.bytes);
    if (found) expect((await readZip(bytes)).map((e) => e.name)).toEqual(['a']);
    else await expect(readZip(bytes)).rejects.toThrow(NotAZip);
  });

  it.each([
    ['empty', new Uint8Array(0)],
    ['too short', utf8('PK')],
    ['text', utf8('{"not":"a zip"}'.repeat(10))],
  ])('refuses %s bytes as not a zip file', async (_, bytes) => {
    await expect(readZip(bytes)).rejects.toThrow('not a zip file');
  });

  it('keeps the entries before a directory that is cut short', async () => {
    const zip = await buildZip([
      { name: 'one', data: utf8('1') },
      { name: 'two', data: utf8('2') },
    ]);
    // The second record's signature is gone and the directory offset of the end record is past the data.
    new DataView(zip.bytes.buffer).setUint32(zip.records[1], 0, true);
    expect((await readZip(zip.bytes)).map((e) => e.name)).toEqual(['one']);
    new DataView(zip.bytes.buffer).setUint32(zip.end + 16, 0xfffffff0, true);
    expect(await readZip(zip.bytes)).toEqual([]);
  });

  it.each([
    ['local offset past the end', 42, 0xffffff00],
    ['compressed size past the end', 20, 0x7fffffff],
    ['local offset into the directory', 42, 0],
  ])('skips an entry with its %s and reads the rest', async (_, field, value) => {
    const zip = await buildZip([
      { name: 'bad', data: utf8('bad') },
      { name: 'good', data: utf8('good'), deflate: true },
    ]);
    const view = new DataView(zip.bytes.buffer);
    view.setUint32(zip.records[0] + field, value, true);
    if (value === 0) view.setUint32(0, 0x02014b50, true); // the local header no longer is one
    const entries = await readZip(zip.bytes);
    expect(entries.map((e) => [e.name, text(e.bytes)])).toEqual([['good', 'good']]);
  });

  it('skips an entry whose deflate data is broken, without hanging', async () => {
    const packed = await deflateRaw(utf8('x'.repeat(1000)));
    const zip = await buildZip([
      { name: 'broken', data: packed.subarray(0, 3) },
      { name: 'fine', data: utf8('ok') },
    ]);
    new DataView(zip.bytes.buffer).setUint16(zip.records[0] + 10, 8, true);
    expect((await readZip(zip.bytes)).map((e) => e.name)).toEqual(['fine']);
  });

  it('refuses an archive whose entries inflate past the total cap together', async () => {
    const bomb = new Uint8Array(8 * 1024 * 1024); // zeros: about 8 KB deflated
    const zip = await buildZip([
      { name: 'small', data: utf8('s'.repeat(1000)), deflate: true },
      { name: 'bomb', data: bomb, deflate: true },
      { name: 'after', data: utf8('a'), deflate: true },
    ]);
    expect(zip.bytes.length).toBeLessThan(64 * 1024);
    await expect(readZip(zip.bytes, { maxTotal: 1024 * 1024 })).rejects.toThrow(TooLarge);
    await expect(readZip(zip.bytes, { maxTotal: 1024 * 1024 })).rejects.toMatchObject({ entry: null });
    expect((await readZip(zip.bytes, { maxTotal: 9 * 1024 * 1024 })).map((e) => e.name)).toEqual([
      'small',
      'bomb',
      'after',
    ]);
  });

  describe('an entry past its own cap', () => {
    afterEach(() => vi.unstubAllGlobals());

    it.each([
      ['deflated', true],
      ['stored', false],
    ])('is refused by name, %s', async (_, deflate) => {
      const zip = await buildZip([
        { name: 'fits', data: utf8('f'.repeat(1000)), deflate },
        { name: 'big', data: utf8('b'.repeat(5000)), deflate },
      ]);
      await expect(readZip(zip.bytes, { maxEntry: 4000 })).rejects.toMatchObject({ entry: 'big', limit: 4000 });
    });

    it('is stopped while it inflates, with most of its data never fed in', async () => {
      const zip = await buildZip([{ name: 'bomb', data: new Uint8Array(48 * 1024 * 1024), deflate: true }]);
      let fed = 0;
      let out = 0;
      const Real = DecompressionStream;
      // The inflater as the reader uses it, counting what goes in and what comes out.
      vi.stubGlobal(
        'DecompressionStream',
        class extends Real {
          constructor(format: CompressionFormat) {
            super(format);
            const count = new TransformStream<Uint8Array, Uint8Array>({
              transform(chunk, c) {
                out += chunk.byteLength;
                c.enqueue(chunk);
              },
            });
            const readable = super.readable.pipeThrough(count, { preventCancel: false });
            const writer = (super.writable as WritableStream<Uint8Array>).getWriter();
            const writable = new WritableStream<Uint8Array>({
              write: (chunk) => ((fed += chunk.byteLength), writer.write(chunk)),
              close: () => writer.close(),
              abort: (e) => writer.abort(e),
            });
            Object.defineProperty(this, 'readable', { value: readable });
            Object.defineProperty(this, 'writable', { value: writable });
          }
        },
      );
      await expect(readZip(zip.bytes, { maxEntry: 256 * 1024 })).rejects.toMatchObject({ entry: 'bomb' });
      // A few pieces of 4 KB went in before the cap was passed, of more than 40 KB.
      expect(zip.bytes.length).toBeGreaterThan(40 * 1024);
      expect(fed).toBeLessThanOrEqual(32 * 1024);
      expect(out).toBeLessThan(16 * 1024 * 1024);
    });
  });
});

describe('VideoPsalm package', () => {
  const song = (title: string) => utf8(`{Text:"${title}",Verses:[{Text:"line of ${title}"}]}`);

  it('reads the numbered song entries in ascending number and nothing else', async () => {
    const zip = await buildZip([
      { name: 'pkg/Song_10.json', data: song('Ten'), deflate: true },
      { name: 'Song_2.JSON', data: song('Two') },
      { name: 'readme.json', data: song('Readme') },
      { name: 'Song_x.json', data: song('X') },
    ]);
    expect((await readVideoPsalmPackage(zip.bytes)).map((s) => s.title)).toEqual(['Two', 'Ten']);
  });
});
