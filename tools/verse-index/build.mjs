#!/usr/bin/env node
// Builds the verse index the console's quotation matching reads: every verse of the first
// built-in translation (KJV) embedded with the same model, pooling and scaling as the page's
// worker, written as "verse-index.json" (dim, count, model, refs, labels) and "verse-index.bin"
// (count x 384 float32, little-endian, row after row).
//
//   node tools/verse-index/build.mjs [--out DIR] [--bible FILE] [--embedder MODULE] [--batch N]
//
// DIR defaults to data/verse-index (the build places the files found there beside the program).
// The embedder is a module exporting `name` (stored as the index's `model`, which the console
// compares with the worker's), `dim` and `embed(texts) -> Promise<Float32Array[]>`; the default
// runs the sentence-embedding model through the library the worker uses, which needs the model
// host to be reachable.
import { mkdirSync, readFileSync, renameSync, writeFileSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
const root = resolve(here, '..', '..');

function options(argv) {
  const o = {
    out: join(root, 'data', 'verse-index'),
    bible: join(root, 'quelt-core', 'data', 'kjv.json'),
    embedder: join(here, 'model-embedder.mjs'),
    batch: 64,
  };
  for (let i = 0; i < argv.length; i += 2) {
    const [k, v] = [argv[i], argv[i + 1]];
    if (v === undefined) throw new Error(`${k} needs a value`);
    if (k === '--out') o.out = resolve(v);
    else if (k === '--bible') o.bible = resolve(v);
    else if (k === '--embedder') o.embedder = resolve(v);
    else if (k === '--batch') o.batch = Math.max(1, Number(v) | 0);
    else throw new Error(`unknown option ${k}`);
  }
  return o;
}

// Labels as the scripture engine writes them: "Psalm 23:1", and no chapter for one-chapter books.
function verses(bible) {
  const out = [];
  bible.books.forEach((book, b) => {
    const name = book.n === 'Psalms' ? 'Psalm' : book.n;
    book.c.forEach((chapter, c) =>
      chapter.forEach((text, v) => {
        const where = book.c.length === 1 ? `${v + 1}` : `${c + 1}:${v + 1}`;
        out.push({ ref: [b, c + 1, v + 1], label: `${name} ${where}`, text });
      }),
    );
  });
  return out;
}

function writeReplacing(file, data) {
  const part = `${file}.part`;
  writeFileSync(part, data);
  renameSync(part, file);
}

async function main() {
  const o = options(process.argv.slice(2));
  const embedder = await import(pathToFileURL(o.embedder).href);
  if (embedder.dim !== 384) throw new Error(`the embedder makes ${embedder.dim}-wide vectors, not 384`);
  const list = verses(JSON.parse(readFileSync(o.bible, 'utf8')));
  const vectors = new Float32Array(list.length * 384);
  const started = Date.now();
  for (let i = 0; i < list.length; i += o.batch) {
    const batch = list.slice(i, i + o.batch);
    const got = await embedder.embed(batch.map((x) => x.text));
    got.forEach((vec, k) => {
      if (vec.length !== 384) throw new Error(`verse ${batch[k].label}: ${vec.length} numbers`);
      // Scaled to length 1 here too, so the page's dot product is the cosine.
      let n = 0;
      for (const x of vec) n += x * x;
      n = Math.sqrt(n) || 1;
      for (let d = 0; d < 384; d++) vectors[(i + k) * 384 + d] = vec[d] / n;
    });
    const done = `${Math.min(i + o.batch, list.length)} of ${list.length} verses`;
    if (process.stderr.isTTY) process.stderr.write(`\r${done}`);
    else if ((i / o.batch) % 100 === 0) process.stderr.write(`${done}\n`);
  }
  process.stderr.write(`${process.stderr.isTTY ? '\n' : ''}${list.length} verses in ${((Date.now() - started) / 1000).toFixed(1)} s\n`);
  mkdirSync(o.out, { recursive: true });
  const bin = Buffer.from(vectors.buffer, vectors.byteOffset, vectors.byteLength);
  if (new Uint8Array(new Uint16Array([1]).buffer)[0] !== 1) throw new Error('this machine is not little-endian');
  writeReplacing(join(o.out, 'verse-index.bin'), bin);
  const meta = {
    dim: 384,
    count: list.length,
    model: embedder.name,
    refs: list.map((x) => x.ref),
    labels: list.map((x) => x.label),
  };
  writeReplacing(join(o.out, 'verse-index.json'), JSON.stringify(meta));
  process.stdout.write(`${join(o.out, 'verse-index.json')}\n${join(o.out, 'verse-index.bin')}\n`);
}

main().catch((e) => {
  process.stderr.write(`build.mjs: ${e instanceof Error ? e.message : String(e)}\n`);
  process.exit(1);
});
