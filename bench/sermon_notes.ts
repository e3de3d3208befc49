// The sermon notes' per-line work and the summary prompt, with the page's own rules, over the two
// spoken sermons the end-to-end data holds (repeated to length). Prints the time of the notes'
// detection per final line (title, points, key line), and of building the user prompt from a
// two-hour transcript with its verses shown.
// Run: cd web && npx vite-node ../bench/sermon_notes.ts
import { readFileSync } from "node:fs";
import {
  userPrompt,
  type SessionLine,
  type SessionVerse,
} from "../web/src/lib/aiSummary";
import {
  emptyNotes,
  keyLine,
  titleAndOutline,
  verseShown,
} from "../web/src/lib/sermonNotes";

const data = new URL("../tests/e2e/data/", import.meta.url);
const pieces: string[] = [
  "03-moody-blessed-hope",
  "01-spurgeon-confession-of-sin",
].flatMap((name) =>
  (
    JSON.parse(readFileSync(new URL(`${name}.spoken.json`, data), "utf8")) as {
      pieces: { text: string }[];
    }
  ).pieces.map((p) => p.text),
);

function pct(sorted: number[], p: number): number {
  return sorted[
    Math.min(sorted.length - 1, Math.round((p / 100) * (sorted.length - 1)))
  ];
}

// Notes detection: every final line goes through the title and point patterns and the key-line
// rule; a point or a title now and then, as a preacher says them.
{
  const lines = Array.from({ length: 20_000 }, (_, i) => {
    const t = pieces[i % pieces.length];
    if (i % 97 === 0) return `point number ${(i % 12) + 1}, ${t}`;
    if (i % 503 === 0) return `the title of my sermon is ${t}`;
    return t;
  });
  const n = emptyNotes();
  for (const l of lines.slice(0, 2000)) (titleAndOutline(n, l), keyLine(n, l)); // warm up
  const times: number[] = [];
  const notes = emptyNotes();
  for (const l of lines) {
    const t0 = performance.now();
    titleAndOutline(notes, l);
    keyLine(notes, l);
    times.push(performance.now() - t0);
  }
  times.sort((a, b) => a - b);
  const mean = times.reduce((a, b) => a + b, 0) / times.length;
  console.log(
    `notes detection per final line (${lines.length} lines, mean ${Math.round(
      lines.reduce((a, l) => a + l.split(" ").length, 0) / lines.length,
    )} words): mean ${(mean * 1000).toFixed(1)} µs, p99 ${(pct(times, 99) * 1000).toFixed(1)} µs, max ${(
      times[times.length - 1] * 1000
    ).toFixed(1)} µs`,
  );
}

// The user prompt from two hours of speech at 150 words a minute, with 60 verses shown.
{
  const lines: SessionLine[] = [];
  let words = 0;
  for (let i = 0; words < 2 * 60 * 150; i++) {
    const text = pieces[i % pieces.length];
    words += text.split(" ").length;
    lines.push({ t: (words / 150) * 60, text });
  }
  const verses: SessionVerse[] = Array.from({ length: 60 }, (_, i) => ({
    t: i * 120,
    at: 0,
    label: `John ${1 + (i % 21)}:${1 + i}`,
    translation: "KJV",
    text: "In the beginning was the Word, and the Word was with God, and the Word was God.",
  }));
  const n = emptyNotes();
  for (const v of verses) verseShown(n, v.label, v.text, "line");
  for (let i = 0; i < 20; i++) userPrompt(verses, lines, false); // warm up
  const times: number[] = [];
  let size = 0;
  for (let i = 0; i < 200; i++) {
    const t0 = performance.now();
    size = userPrompt(verses, lines, i % 2 === 1).length;
    times.push(performance.now() - t0);
  }
  times.sort((a, b) => a - b);
  console.log(
    `user prompt from a two-hour transcript (${lines.length} lines, ${words} words, ${verses.length} verses; ` +
      `${(size / 1024).toFixed(0)} KiB sent): median ${pct(times, 50).toFixed(2)} ms, p99 ${pct(
        times,
        99,
      ).toFixed(2)} ms, max ${times[times.length - 1].toFixed(2)} ms`,
  );
}
