// The index tool with the stand-in embedder over the first built-in translation: what it writes
// is what the console's loader accepts, and a verse quoted word for word finds its own row.
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { afterAll, describe, expect, it } from 'vitest';
import { bestRow, checkIndex, type VerseIndex } from './quotes';
// @ts-expect-error: the stand-in is plain JavaScript kept with the tests
import { NAME, hashEmbed } from '../../../tests/support/quote-standin/embed-worker.js';

const root = resolve(__dirname, '..', '..', '..');
const out = mkdtempSync(join(tmpdir(), 'verse-index-'));
afterAll(() => rmSync(out, { recursive: true, force: true }));

// The tool runs in a process of its own over the whole Bible: about a second alone, several
// while the other suites' workers load the machine, so it gets more than the default five.
const TOOL_TIMEOUT_MS = 60_000;

describe('the index tool', () => {
  it(
    'writes 31,102 rows the loader accepts, and a quoted verse finds its own row',
    () => {
      execFileSync(
        process.execPath,
        [
          join(root, 'tools/verse-index/build.mjs'),
          '--out',
          out,
          '--embedder',
          join(root, 'tests/support/quote-standin/embedder.mjs'),
        ],
        { stdio: 'pipe' },
      );
      const meta = JSON.parse(readFileSync(join(out, 'verse-index.json'), 'utf8'));
      const bin = readFileSync(join(out, 'verse-index.bin'));
      const buf = bin.buffer.slice(bin.byteOffset, bin.byteOffset + bin.byteLength) as ArrayBuffer;
      const ix = checkIndex(meta, buf, NAME) as VerseIndex;
      expect(typeof ix).toBe('object');
      expect(ix.count).toBe(31102);
      expect(meta.labels[0]).toBe('Genesis 1:1');
      expect(meta.labels[31101]).toBe('Revelation 22:21');
      expect(meta.labels).toContain('Psalm 23:1');
      expect(meta.labels).toContain('Jude 3');
      const at = meta.labels.indexOf('John 3:16');
      const kjv = JSON.parse(readFileSync(join(root, 'quelt-core/data/kjv.json'), 'utf8'));
      const best = bestRow(ix.vectors, hashEmbed(kjv.books[42].c[2][15]));
      expect(best?.row).toBe(at);
      expect(best!.score).toBeCloseTo(1, 5);
      expect(ix.refs[at]).toEqual([42, 3, 16]);
      // Another embedder's name is refused.
      expect(checkIndex(meta, buf, 'Xenova/all-MiniLM-L6-v2')).toMatch(/made by/);
    },
    TOOL_TIMEOUT_MS,
  );
});
