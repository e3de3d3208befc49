// The index tool's stand-in embedder (tests only): the stand-in worker's hashing, so an index
// built with it matches what the stand-in worker answers in the page.
import { NAME, hashEmbed } from './embed-worker.js';

export const name = NAME;
export const dim = 384;

export async function embed(texts) {
  return texts.map((t) => hashEmbed(t));
}
