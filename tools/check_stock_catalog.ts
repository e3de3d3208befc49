// Checks a stock background catalog before it ships: every row well formed, and with --complete
// also the whole catalog (40 photos, 40 videos, the licences). Prints what is wrong, exits 1.
// Run: cd web && npx vite-node ../tools/check_stock_catalog.ts [--complete] [FILE]
import { readFileSync } from "node:fs";
import { checkStockCatalog } from "../web/src/lib/backgrounds/stock";

const args = process.argv.slice(2).filter((a) => a !== "--");
const complete = args.includes("--complete");
const file = args.find((a) => !a.startsWith("--")) ?? "public/backgrounds/manifest.json";

let data: unknown;
try {
  data = JSON.parse(readFileSync(file, "utf8"));
} catch (e) {
  console.error(`${file}: ${e instanceof Error ? e.message : String(e)}`);
  process.exit(1);
}
const r = checkStockCatalog(data, { complete });
for (const line of r.errors) console.error(`${file}: ${line}`);
console.log(`${file}: ${r.ok ? "passes" : `${r.errors.length} problems`} (${complete ? "complete" : "well-formed"} mode)`);
process.exit(r.ok ? 0 : 1);
