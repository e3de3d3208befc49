// Running the service: where → and ← go, what the "Next" preview shows, and the live position
// kept for a restart.
import type { AgendaItem } from './library';
import type { ServiceSlide, SlidesById } from './slides';

export interface LivePosition {
  itemId: string;
  idx: number;
}

interface StoredPosition extends LivePosition {
  agendaId: string;
  at: number;
}

const POSITION_WINDOW_MS = 3 * 60 * 60 * 1000;

function slidesOf(slides: SlidesById, id: string): readonly ServiceSlide[] {
  return slides.get(id) ?? [];
}

// The place to go live on for a step of +1 or -1, or null for nothing. A live position whose item
// is not in this agenda (removed, another agenda opened) counts as none for next, so the service
// can always be started again; previous then does nothing.
export function step(
  items: readonly AgendaItem[],
  slides: SlidesById,
  live: LivePosition | null,
  selectedId: string | null,
  dir: 1 | -1,
): LivePosition | null {
  if (items.length === 0) return null;
  const at = live ? items.findIndex((i) => i.id === live.itemId) : -1;
  if (!live || at < 0) {
    if (live && dir < 0) return null;
    const start = items.find((i) => i.id === selectedId) ?? items[0];
    return { itemId: start.id, idx: 0 };
  }
  const own = slidesOf(slides, live.itemId);
  const idx = live.idx + dir;
  if (idx >= 0 && idx < own.length) return { itemId: live.itemId, idx };
  const neighbour = items[at + dir];
  if (!neighbour) return null;
  if (dir > 0) return { itemId: neighbour.id, idx: 0 };
  return { itemId: neighbour.id, idx: Math.max(0, slidesOf(slides, neighbour.id).length - 1) };
}

// The slide → would show next, with the item it belongs to (whose own background the output
// will show it on): items without slides are passed over (→ still enters them).
export interface NextUp {
  slide: ServiceSlide;
  item: AgendaItem;
}

export function nextPreview(
  items: readonly AgendaItem[],
  slides: SlidesById,
  live: LivePosition | null,
  selectedId: string | null,
): NextUp | null {
  let from: number;
  const at = live ? items.findIndex((i) => i.id === live.itemId) : -1;
  if (live && at >= 0) {
    const next = slidesOf(slides, live.itemId)[live.idx + 1];
    if (next) return { slide: next, item: items[at] };
    from = at + 1;
  } else {
    const sel = items.findIndex((i) => i.id === selectedId);
    from = sel >= 0 ? sel : 0;
  }
  for (let i = from; i < items.length; i++) {
    const first = slidesOf(slides, items[i].id)[0];
    if (first) return { slide: first, item: items[i] };
  }
  return null;
}

function isStoredPosition(v: unknown): v is StoredPosition {
  if (typeof v !== 'object' || v === null) return false;
  const o = v as Record<string, unknown>;
  return (
    typeof o.itemId === 'string' &&
    typeof o.agendaId === 'string' &&
    typeof o.at === 'number' &&
    typeof o.idx === 'number' &&
    Number.isInteger(o.idx) &&
    o.idx >= 0
  );
}

// The stored position to take back at start: the current agenda's, less than 3 hours old, and
// naming an item that is still in it.
export function positionToRestore(
  stored: unknown,
  agendaId: string | null,
  items: readonly AgendaItem[],
  now: number,
): LivePosition | null {
  if (!isStoredPosition(stored) || stored.agendaId !== agendaId) return null;
  const age = now - stored.at;
  if (age < 0 || age >= POSITION_WINDOW_MS) return null;
  if (!items.some((i) => i.id === stored.itemId)) return null;
  return { itemId: stored.itemId, idx: stored.idx };
}
