// The live sermon summary a language model writes: what we tell it, how the transcript and the
// verses shown are put to it, how its reply is read, and when the page asks again. Pure rules
// over an injected clock and an injected request; the notes store drives them.

// What the model is told, once, for every summary request. Written for this program; the JSON
// shape at the end is what readReply takes.
export const SYSTEM_PROMPT = [
  'You keep a running summary of a church sermon for the church media team, who may show it on the screen in the room.',
  'Each time you are given the list of Bible verses put on screen so far and the transcript of the service so far, and you answer with the whole summary as it now stands.',
  'The transcript comes straight from speech recognition: expect misheard words, missing punctuation, run-on sentences, and stretches of the service that are not the sermon. Answer in JSON only.',
  '',
  'What to capture:',
  '- title: the title the preacher announces; if none is announced, a short title drawn from the main theme. At most 8 words.',
  '- big_idea: one sentence naming the single thing the preacher most wants people to leave with.',
  '- points: the main movements of the sermon in the order they were preached. A point is a claim or an instruction that the preacher states and then develops; it is often announced by number, repeated, and tied to a verse. Expect between 2 and 7; never give more than 10.',
  '- When the preacher announces a structure (for example "seven steps" or "three things"), those steps are the points, and the introduction to them belongs in big_idea.',
  '- Stories, illustrations, jokes, asides, passing remarks and restatements are not points of their own: fold each into the point it supports. Several examples of one idea make one point that names them.',
  '- point: the point itself in at most 12 words, put the way the preacher would put it on a slide; not its number and not a description of it.',
  '- detail: one sentence of at most 25 words on how the preacher developed the point.',
  '- verses: the references from the verses list that the preacher used for this point, written exactly as they appear in that list. Take them from the list only; leave the list empty when none belongs to the point.',
  '',
  'What to leave out:',
  '- Worship songs, announcements, greetings, the offering, prayer requests, and everything said before the sermon begins or after it ends.',
  '- If the sermon has not started yet, answer with an empty title, an empty big_idea and no points.',
  '- Read past speech-recognition mistakes to what was meant, but never add theology, applications or verses of your own.',
  '',
  'While the sermon goes on: you are asked again every minute or two. Outline only what has been preached so far, and for a point that is still being developed give the best short line you can.',
  '',
  'Answer with this JSON object and nothing else: no other text and no code fences.',
  '{"title": "...", "big_idea": "...", "points": [{"point": "...", "detail": "...", "verses": ["John 3:16"]}]}',
].join('\n');

interface LiveSummaryPoint {
  point: string;
  detail: string;
  verses: string[];
}

export interface LiveSummary {
  title: string;
  big_idea: string;
  points: LiveSummaryPoint[];
}

// One verse shown while recording; `t` is seconds into the recording (the core's time base, so a
// continued recording's times go on after its earlier audio), `at` the wall clock.
export interface SessionVerse {
  t: number;
  at: number;
  label: string;
  translation: string;
  text: string;
}

export interface SessionLine {
  t: number;
  text: string;
}

const PROMPT_WORDS = 16_000;
export const LEFT_OUT_NOTE = '(the start of the transcript is left out for length)';

function pad2(n: number): string {
  return n < 10 ? `0${n}` : String(n);
}

// hh:mm:ss; hours go past 99 rather than wrap.
export function clockTime(seconds: number): string {
  const s = Math.max(0, Math.floor(seconds));
  return `${pad2(Math.floor(s / 3600))}:${pad2(Math.floor(s / 60) % 60)}:${pad2(s % 60)}`;
}

function wordCount(text: string): number {
  let n = 0;
  let inWord = false;
  for (let i = 0; i < text.length; i++) {
    const c = text.charCodeAt(i);
    const blank = c === 32 || (c >= 9 && c <= 13) || c === 0xa0;
    if (!blank && !inWord) n++;
    inWord = !blank;
  }
  return n;
}

export function transcriptWords(lines: readonly SessionLine[]): number {
  let n = 0;
  for (const l of lines) n += wordCount(l.text);
  return n;
}

function verseLine(v: SessionVerse): string {
  const words = v.text.trim().split(/\s+/).filter(Boolean);
  const head = words.slice(0, 10).join(' ') + (words.length > 10 ? '...' : '');
  return `${clockTime(v.t)} · ${v.label} · ${head}`;
}

// The verses shown, then as much of the transcript as fits in 16,000 words, newest kept.
export function userPrompt(verses: readonly SessionVerse[], lines: readonly SessionLine[], final: boolean): string {
  const out = ['Verses put on screen (time, reference, first words):'];
  if (verses.length === 0) out.push('(none yet)');
  else for (const v of verses) out.push(verseLine(v));
  out.push('');
  out.push(final ? 'The service has ended. Full transcript, oldest first:' : 'Transcript so far, oldest first:');
  const taken: string[] = [];
  let total = 0;
  let cut = false;
  for (let i = lines.length - 1; i >= 0; i--) {
    total += wordCount(lines[i].text);
    if (total > PROMPT_WORDS) {
      cut = true;
      break;
    }
    taken.push(`[${clockTime(lines[i].t)}] ${lines[i].text}`);
  }
  if (cut) out.push(LEFT_OUT_NOTE);
  for (let i = taken.length - 1; i >= 0; i--) out.push(taken[i]);
  if (final) out.push('', 'This is the final summary of the whole sermon.');
  return out.join('\n');
}

function field(v: unknown, max: number): string {
  return typeof v === 'string' ? v.trim().slice(0, max) : '';
}

function labelKey(label: string): string {
  return label
    .toLowerCase()
    .replace(/\s+/g, ' ')
    .trim()
    .replace(/^psalms\b/, 'psalm');
}

type ReplyReading = { ok: true; summary: LiveSummary } | { ok: false; error: string };

// The model's reply, from its first "{" to its last "}" (prose or a code fence around it is
// ignored). Verses count only when they name a verse that was sent, written as it was sent.
export function readReply(reply: string, sentLabels: readonly string[]): ReplyReading {
  const fail: ReplyReading = { ok: false, error: `The AI's reply was not a summary: ${reply.slice(0, 120)}` };
  const a = reply.indexOf('{');
  const b = reply.lastIndexOf('}');
  if (a < 0 || b < a) return fail;
  let v: unknown;
  try {
    v = JSON.parse(reply.slice(a, b + 1));
  } catch {
    return fail;
  }
  if (!v || typeof v !== 'object' || !Array.isArray((v as { points?: unknown }).points)) return fail;
  const o = v as { title?: unknown; big_idea?: unknown; points: unknown[] };
  const known = new Map<string, string>();
  for (const l of sentLabels) if (!known.has(labelKey(l))) known.set(labelKey(l), l);
  const points: LiveSummaryPoint[] = [];
  for (const raw of o.points.slice(0, 10)) {
    const p = (raw && typeof raw === 'object' ? raw : {}) as { point?: unknown; detail?: unknown; verses?: unknown };
    const point = field(p.point, 120);
    if (point === '') continue;
    const verses: string[] = [];
    if (Array.isArray(p.verses))
      for (const x of p.verses) {
        if (typeof x !== 'string') continue;
        const label = known.get(labelKey(x));
        if (label !== undefined && !verses.includes(label)) verses.push(label);
      }
    points.push({ point, detail: field(p.detail, 300), verses });
  }
  return { ok: true, summary: { title: field(o.title, 100), big_idea: field(o.big_idea, 300), points } };
}

export function withoutErrorPrefix(text: string): string {
  return text.replace(/^Error: /, '');
}

// --- when to ask ---------------------------------------------------------------------------------

export const CHECK_MS = 5_000;
const UPDATE_GAP_MS = 90_000;
const UPDATE_WORDS = 40;

export interface AiState {
  summary: LiveSummary | null;
  at: number;
  words: number;
  busy: boolean;
  error: string;
}

function freshAi(): AiState {
  return { summary: null, at: 0, words: 0, busy: false, error: '' };
}

// The five-second check: enough time and enough new words since the last attempt.
export function updateDue(ai: AiState, now: number, words: number): boolean {
  return !ai.busy && now - ai.at >= UPDATE_GAP_MS && words - ai.words >= UPDATE_WORDS;
}

export interface SummaryRequest {
  system: string;
  user: string;
  maxTokens: number;
  json?: boolean;
}

function summaryRequest(verses: readonly SessionVerse[], lines: readonly SessionLine[], final: boolean) {
  return { system: SYSTEM_PROMPT, user: userPrompt(verses, lines, final), maxTokens: 4000, json: true };
}

interface UpdaterDeps {
  now: () => number;
  complete: (req: SummaryRequest) => Promise<string>;
  log: (message: string) => void;
}

export interface SummaryInputs {
  verses: readonly SessionVerse[];
  lines: readonly SessionLine[];
}

// One request at a time over the AI state; `generation` changes when a new recording replaces
// the state, and an answer for an older generation is dropped.
export class SummaryUpdater {
  ai: AiState = freshAi();
  generation = 0;

  constructor(private readonly d: UpdaterDeps) {}

  reset(): void {
    this.ai = freshAi();
    this.generation++;
  }

  async update(inputs: SummaryInputs, changed: () => void): Promise<void> {
    if (this.ai.busy || inputs.lines.length === 0) return;
    const gen = this.generation;
    const words = transcriptWords(inputs.lines);
    this.ai = { ...this.ai, busy: true };
    changed();
    const labels = inputs.verses.map((v) => v.label);
    let reading: ReplyReading;
    try {
      reading = readReply(await this.d.complete(summaryRequest(inputs.verses, inputs.lines, false)), labels);
    } catch (e) {
      reading = { ok: false, error: String(e) };
    }
    if (gen !== this.generation) return;
    const next: AiState = { ...this.ai, busy: false, at: this.d.now(), words };
    if (reading.ok) {
      const old = this.ai.summary;
      // A reply without points never takes the place of an outline that had some.
      if (reading.summary.points.length > 0 || !old || old.points.length === 0) next.summary = reading.summary;
      next.error = '';
    } else {
      next.error = withoutErrorPrefix(reading.error);
      this.d.log(`ai summary: ${next.error}`);
    }
    this.ai = next;
    changed();
  }
}

// The final summary at Stop, on the inputs as they were at the stop.
export async function finalSummary(
  complete: (req: SummaryRequest) => Promise<string>,
  inputs: SummaryInputs,
): Promise<LiveSummary> {
  const reply = await complete(summaryRequest(inputs.verses, inputs.lines, true));
  const reading = readReply(
    reply,
    inputs.verses.map((v) => v.label),
  );
  if (!reading.ok) throw reading.error;
  if (reading.summary.points.length === 0) throw 'the AI found no sermon points';
  return reading.summary;
}

// "Updated just now · model" under the summary.
export function updatedText(at: number, now: number, model: string): string {
  const min = Math.round((now - at) / 60_000);
  return `Updated ${min < 1 ? 'just now' : `${min} min ago`} · ${model}`;
}
