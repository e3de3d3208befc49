// Importing a song package of 5,000 songs with the page's own readers: a VideoPsalm zip package
// (its zip reader and inflating included) and one plain-text file of 5,000 songs. Prints one JSON
// line per case: wall time and the memory the import added (heap and resident, peak sampled).
// Run: cd web && NODE_OPTIONS=--expose-gc npx vite-node ../bench/songs_import.ts
import { readSongFile } from "../web/src/lib/songs/xml";
import { readVideoPsalmPackage } from "../web/src/lib/songs/videopsalm";
import { buildZip, utf8 } from "../web/src/lib/songs/zipFixture";

const SONGS = 5000;
const gc = (globalThis as { gc?: () => void }).gc ?? (() => {});

function verse(n: number, v: number): string {
  return Array.from(
    { length: 4 },
    (_, i) =>
      `Line ${i + 1} of verse ${v} in song ${n}, sung with all our heart`,
  ).join("\\n");
}

async function measure(name: string, run: () => Promise<number>) {
  gc();
  const base = process.memoryUsage();
  let peakHeap = base.heapUsed;
  let peakRss = base.rss;
  const sampler = setInterval(() => {
    const m = process.memoryUsage();
    peakHeap = Math.max(peakHeap, m.heapUsed);
    peakRss = Math.max(peakRss, m.rss);
  }, 5);
  const t0 = performance.now();
  const songs = await run();
  const ms = performance.now() - t0;
  clearInterval(sampler);
  const end = process.memoryUsage();
  peakHeap = Math.max(peakHeap, end.heapUsed);
  peakRss = Math.max(peakRss, end.rss);
  const mib = (b: number) => Math.round((b / 1048576) * 10) / 10;
  console.log(
    JSON.stringify({
      case: name,
      songs,
      ms: Math.round(ms),
      heap_added_mib: mib(peakHeap - base.heapUsed),
      rss_added_mib: mib(peakRss - base.rss),
    }),
  );
}

const entries = [];
for (let n = 1; n <= SONGS; n++) {
  const verses = [1, 2, 3, 4].map((v) => `{Text:"${verse(n, v)}"}`).join(",");
  entries.push({
    name: `Song_${n}.json`,
    data: utf8(`{Text:"Song ${n}",Author:"Author ${n}",Verses:[${verses}]}`),
    deflate: true,
  });
}
const pkg = (await buildZip(entries)).bytes;
console.log(JSON.stringify({ package_bytes: pkg.byteLength }));
await measure(
  "videopsalm package",
  async () => (await readVideoPsalmPackage(pkg)).length,
);

const plain = Array.from({ length: SONGS }, (_, n) =>
  [
    `Song ${n}`,
    "",
    ...[1, 2, 3].flatMap((v) => [
      `[Verse ${v}]`,
      verse(n, v).replaceAll("\\n", "\n"),
      "",
    ]),
  ].join("\n"),
).join("\n---\n");
console.log(JSON.stringify({ plain_bytes: plain.length }));
await measure(
  "plain text file",
  async () => readSongFile("songs.txt", plain).length,
);
