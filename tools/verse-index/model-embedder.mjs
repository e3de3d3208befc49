// The real embedder of the index tool: the sentence-embedding model the console's worker runs
// (8-bit, mean pooling, normalised), through the same library, fetched from the model host.
// ORVANE_MODEL_HOST and ORVANE_EMBED_MODEL name another host or repository (the console's
// settings must then name the same).
import { createRequire } from 'node:module';
import { dirname, join } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';

const web = join(dirname(fileURLToPath(import.meta.url)), '..', '..', 'web');
const require = createRequire(join(web, 'package.json'));

export const name = process.env.ORVANE_EMBED_MODEL || 'Xenova/all-MiniLM-L6-v2';
export const dim = 384;

let extract = null;

export async function embed(texts) {
  if (!extract) {
    const lib = await import(pathToFileURL(require.resolve('@huggingface/transformers')).href);
    lib.env.allowLocalModels = false;
    lib.env.remoteHost = process.env.ORVANE_MODEL_HOST || 'https://huggingface.co/';
    extract = await lib.pipeline('feature-extraction', name, { dtype: 'q8' });
  }
  const out = await extract(texts, { pooling: 'mean', normalize: true });
  const [n, d] = out.dims;
  return Array.from({ length: n }, (_, i) => out.data.slice(i * d, (i + 1) * d));
}
