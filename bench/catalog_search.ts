// The catalog panel's search as the operator types: 450 entries with real-sized lyrics, each
// keystroke of a few queries timed over the whole list (the index is built once per list, as the
// panel does). Prints one JSON line per query: median and p99 per keystroke, in milliseconds.
// Run: cd web && npx vite-node ../bench/catalog_search.ts
import { catalogEntries, searchEntries, searchIndex } from "../web/src/lib/songs/catalog";

const WORDS = "grace love mercy lord holy king glory praise heart soul light way cross blood hope peace joy faith".split(" ");
let seed = 7;
const rand = () => ((seed = (seed * 1103515245 + 12345) % 2 ** 31) / 2 ** 31);
const pick = () => WORDS[Math.floor(rand() * WORDS.length)];
const line = () => Array.from({ length: 7 }, pick).join(" ");

const rows = Array.from({ length: 450 }, (_, i) => ({
  id: String(i),
  title: `${pick()} ${pick()} ${i}`,
  url: `https://t/${i}.mp3`,
  duration_s: 200,
  lyrics_html: Array.from({ length: 6 }, () => `<p>${Array.from({ length: 4 }, line).join("<br>")}</p>`).join(""),
  link: `https://s/${i}`,
}));
const entries = catalogEntries(rows);
const t0 = performance.now();
const index = searchIndex(entries);
const indexMs = performance.now() - t0;

for (const query of ["amazing grace", "holy king of glory", "zzz nothing"]) {
  const times: number[] = [];
  for (let round = 0; round < 50; round++)
    for (let n = 1; n <= query.length; n++) {
      const s = performance.now();
      searchEntries(entries, query.slice(0, n), index);
      times.push(performance.now() - s);
    }
  times.sort((a, b) => a - b);
  const at = (q: number) => times[Math.min(times.length - 1, Math.floor(q * times.length))];
  console.log(JSON.stringify({ query, entries: entries.length, keystrokes: times.length, median_ms: +at(0.5).toFixed(3), p99_ms: +at(0.99).toFixed(3), max_ms: +times[times.length - 1].toFixed(3), index_ms: +indexMs.toFixed(2) }));
}
