// Throughput of bible-passage-reference-parser (English) over the given text files, joined as
// one text: prints one JSON line {"bytes_per_second":…, "references":…, "runs":…}.
import { readFileSync } from "node:fs";
import { bcv_parser } from "bible-passage-reference-parser/esm/bcv_parser.js";
import * as lang from "bible-passage-reference-parser/esm/lang/en.js";

const files = process.argv.slice(2);
if (files.length === 0) {
  console.error("usage: node reference_parser.mjs FILE...");
  process.exit(2);
}
const text = files.map((f) => readFileSync(f, "utf8")).join("\n");
const bytes = Buffer.byteLength(text, "utf8");
const bcv = new bcv_parser(lang);

let refs = bcv.parse(text).osis();  // warm-up, and the references it finds
for (let i = 0; i < 3; i++) bcv.parse(text).osis();
const minSeconds = 2;
let runs = 0;
const start = process.hrtime.bigint();
let elapsed = 0;
while (elapsed < minSeconds) {
  refs = bcv.parse(text).osis();
  runs++;
  elapsed = Number(process.hrtime.bigint() - start) / 1e9;
}
console.log(JSON.stringify({
  bytes_per_second: (bytes * runs) / elapsed,
  references: refs === "" ? 0 : refs.split(",").length,
  runs,
}));
