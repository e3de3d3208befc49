// The stand-in for the console's embedding worker, for tests only (never shipped): the same
// protocol ({cmd: "embed", id, text} in; {id, vec} or {id, error} out) over a deterministic
// embedding: the text's follow tokens (the console's rules: letters only, three or more, no stop
// words, the three-step stemmer) hashed into 384 signed buckets and scaled to length 1. A verse
// quoted word for word scores 1 against its own row. Loaded as a module worker by the page and
// imported by the index tool's stand-in embedder.
export const NAME = 'orvane-test/hash-384';

const STOP = new Set(
  (
    'the and that for with his her him she they them their you your our ours this these those was were are ' +
    'has had have not but from all any one two who whom what when where which will would shall should unto ' +
    'upon thee thou thy thine ye hath doth also into out over then than there here been being came come said ' +
    'say says saith let may might did does done very much many more most such even only own same other some ' +
    'each every both just now yet nor because about after before again verse verses'
  ).split(' '),
);

function stem(word) {
  let w = word;
  for (const e of ['eth', 'est', 'ing', 'ed', 'es', 's'])
    if (w.endsWith(e)) {
      w = w.slice(0, w.length - e.length);
      break;
    }
  if (w.length >= 2 && w[w.length - 1] === w[w.length - 2]) w = w.slice(0, -1);
  if (w.endsWith('e') && w.length - 1 >= 3) w = w.slice(0, -1);
  return w;
}

function tokens(text) {
  const out = [];
  for (const run of String(text).toLowerCase().match(/[a-z]+/g) ?? []) {
    if (run.length < 3 || STOP.has(run)) continue;
    const s = stem(run);
    if (s.length >= 3) out.push(s);
  }
  return out;
}

// FNV-1a, 32 bits: the bucket from the low bits, the sign from the top bit.
function hash(s) {
  let h = 0x811c9dc5;
  for (let i = 0; i < s.length; i++) {
    h ^= s.charCodeAt(i);
    h = Math.imul(h, 0x01000193) >>> 0;
  }
  return h;
}

export function hashEmbed(text) {
  const v = new Float32Array(384);
  for (const t of tokens(text)) {
    const h = hash(t);
    v[h % 384] += h & 0x80000000 ? -1 : 1;
  }
  let n = 0;
  for (const x of v) n += x * x;
  n = Math.sqrt(n);
  if (n > 0) for (let i = 0; i < 384; i++) v[i] /= n;
  return v;
}

if (typeof self !== 'undefined' && typeof self.postMessage === 'function') {
  // Tests read how many requests reached the worker from the page's log.
  self.onmessage = (ev) => {
    const m = ev.data;
    if (!m || m.cmd !== 'embed') return;
    try {
      self.postMessage({ id: m.id, vec: Array.from(hashEmbed(m.text)) });
    } catch (e) {
      self.postMessage({ id: m.id, error: e instanceof Error ? e.message : String(e) });
    }
  };
}
