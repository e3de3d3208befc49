// A slide as it arrives from the core or the console, checked before it is drawn. Anything the
// renderer could not draw faithfully is refused with a reason, so the projector shows the idle
// look and the reason reaches the log instead of a half-drawn or crashed page.
import type { Slide } from '../bridge';
import type { SummaryPoint } from './text';

export type SummaryBody = { kind: 'points'; points: SummaryPoint[] } | { kind: 'lines' };

type Checked = { ok: true; slide: Slide; summary?: SummaryBody } | { ok: false; error: string };

function isRecord(v: unknown): v is Record<string, unknown> {
  return typeof v === 'object' && v !== null && !Array.isArray(v);
}

// A summary body: a points object, or lines (not JSON, or JSON without a points list). A points
// list whose entries are not objects, or whose texts or verses have the wrong type, is malformed.
function readSummary(body: string): SummaryBody | string {
  let parsed: unknown;
  try {
    parsed = JSON.parse(body);
  } catch {
    return { kind: 'lines' };
  }
  if (!isRecord(parsed) || !Array.isArray(parsed.points)) return { kind: 'lines' };
  const points: SummaryPoint[] = [];
  for (const [i, p] of parsed.points.entries()) {
    if (!isRecord(p)) return `summary point ${i + 1} is not an object`;
    if (typeof p.text !== 'string') return `summary point ${i + 1} has no text`;
    const verses = p.verses ?? [];
    if (!Array.isArray(verses)) return `the verses of summary point ${i + 1} are not a list`;
    if (!verses.every((v) => typeof v === 'string')) return `a verse of summary point ${i + 1} is not a label`;
    points.push({ text: p.text, verses: verses as string[] });
  }
  return { kind: 'points', points };
}

export function checkSlide(value: unknown): Checked {
  if (!isRecord(value)) return { ok: false, error: 'the slide is not an object' };
  for (const field of ['kind', 'title', 'body', 'sub'] as const) {
    if (typeof value[field] !== 'string') return { ok: false, error: `the slide's ${field} is not text` };
  }
  const slide: Slide = {
    kind: value.kind as string,
    title: value.title as string,
    body: value.body as string,
    sub: value.sub as string,
  };
  if (slide.kind !== 'summary') return { ok: true, slide };
  const summary = readSummary(slide.body);
  if (typeof summary === 'string') return { ok: false, error: summary };
  return { ok: true, slide, summary };
}

// A short description of a refused slide for the log.
export function describeRefusal(value: unknown, error: string): string {
  let text: string;
  try {
    text = JSON.stringify(value) ?? String(value);
  } catch {
    text = String(value);
  }
  if (text.length > 200) text = text.slice(0, 200) + '…';
  return `slide not drawn (${error}): ${text}`;
}
