// The rules of editing the output look: gradients, background picks, sliders, lettering, corners,
// the picture picker's size, and how a look is stored so that it still reads after a restart.
import {
  cornersOf,
  cornerKeys,
  DEFAULT_GRADIENT,
  defaultLook,
  type CornerKey,
  type CornerSpec,
  type OutputTheme,
} from '../slides/look';
import { isRunAddress, isStoredName, storedNameOf } from './storedMedia';
import { withSize, type StockEntry } from './backgrounds/stock';

export type Look = OutputTheme;

export const GRADIENTS: readonly { name: string; css: string }[] = [
  { name: 'Midnight Navy', css: DEFAULT_GRADIENT },
  { name: 'Deep Gold', css: 'radial-gradient(100% 120% at 50% 100%, #3a2f10 0%, #161207 60%, #0a0805 100%)' },
  { name: 'Slate', css: 'linear-gradient(180deg, #2a3548 0%, #10151f 100%)' },
  { name: 'Purple Dawn', css: 'linear-gradient(160deg, #2c2050 0%, #0b0f17 100%)' },
  { name: 'Forest', css: 'linear-gradient(170deg, #12301f 0%, #0a0d13 100%)' },
  { name: 'Crimson Night', css: 'linear-gradient(200deg, #3a1420 0%, #0c0a10 100%)' },
];

export const WARM_WHITE = '#f3ecdc';
export const PURE_WHITE = '#ffffff';

export function resetLook(): Look {
  return { ...defaultLook };
}

export function pickGradient(look: Look, css: string): Look {
  return { ...look, bgKind: 'gradient', gradient: css };
}

export function gradientChosen(look: Look, css: string): boolean {
  return look.bgKind === 'gradient' && look.gradient === css;
}

// --- sliders: the page's whole numbers and the look's fractions ------------------------------------

export const OVERLAY_RANGE = { min: 0, max: 85, step: 1 } as const;
export const SCALE_RANGE = { min: 60, max: 220, step: 5 } as const;

const clamp = (v: number, lo: number, hi: number) => Math.min(hi, Math.max(lo, v));

export function overlayPercent(look: Look): number {
  return Math.round((Number.isFinite(look.overlay) ? look.overlay : defaultLook.overlay) * 100);
}

export function withOverlayPercent(look: Look, percent: number): Look {
  return { ...look, overlay: clamp(Math.round(percent), OVERLAY_RANGE.min, OVERLAY_RANGE.max) / 100 };
}

export function scalePercent(look: Look): number {
  return Math.round((Number.isFinite(look.textScale) ? look.textScale : 1) * 100);
}

export function withScalePercent(look: Look, percent: number): Look {
  const stepped = Math.round(percent / SCALE_RANGE.step) * SCALE_RANGE.step;
  return { ...look, textScale: clamp(stepped, SCALE_RANGE.min, SCALE_RANGE.max) / 100 };
}

export function pureWhite(look: Look): boolean {
  return look.textColor === PURE_WHITE;
}

// --- backgrounds -----------------------------------------------------------------------------------

/** The look after a stock entry was fetched to `address` (this run's address of its file). */
export function pickStock(
  look: Look,
  e: Pick<StockEntry, 'id' | 'kind' | 'thumbUrl' | 'downloadUrl'>,
  address: string,
): Look {
  const video = e.kind === 'video';
  const thumb = e.thumbUrl || withSize(e.downloadUrl, 400, 225);
  return {
    ...look,
    bgKind: e.kind,
    image: video ? look.image : address,
    video: video ? address : look.video,
    videoPoster: video ? withSize(thumb, 1280, 720) : look.videoPoster,
    overlay: Math.max(look.overlay, 0.4),
    bgId: e.id,
    bgFile: `${e.id}${video ? '.mp4' : '.jpg'}`,
  };
}

export function stockStatus(e: Pick<StockEntry, 'title' | 'creator'>): string {
  return `Background: ${e.title} by ${e.creator} (Pexels).`;
}

interface OwnBackground {
  id: string;
  kind: 'image' | 'video';
  title: string;
  file: string;
}

export function pickOwn(look: Look, bg: OwnBackground, address: string): Look {
  const out: Look = {
    ...look,
    bgKind: bg.kind,
    image: bg.kind === 'image' ? address : look.image,
    video: bg.kind === 'video' ? address : look.video,
    overlay: Math.max(look.overlay, 0.35),
    bgFile: bg.file,
  };
  delete out.videoPoster;
  delete out.bgId;
  return out;
}

export function stockChosen(look: Look, e: Pick<StockEntry, 'id' | 'kind'>): boolean {
  return look.bgId === e.id && look.bgKind === e.kind;
}

export function ownChosen(look: Look, bg: Pick<OwnBackground, 'file' | 'kind'>): boolean {
  return look.bgFile === bg.file && look.bgKind === bg.kind;
}

export type BackgroundTab = 'photos' | 'motion' | 'my-photos' | 'my-motion';

export function firstTab(look: Look): BackgroundTab {
  const own = typeof look.bgFile === 'string' && look.bgFile.startsWith('user-');
  const motion = look.bgKind === 'video';
  if (own) return motion ? 'my-motion' : 'my-photos';
  return motion ? 'motion' : 'photos';
}

export function addedStatus(count: number): string {
  return `Added ${count} background${count === 1 ? '' : 's'}. They are kept on this computer.`;
}

/** The backgrounds in `after` whose ids were not in `before`, in list order. */
export function newBackgrounds<T extends { id: string }>(before: readonly T[], after: readonly T[]): T[] {
  const had = new Set(before.map((b) => b.id));
  return after.filter((b) => !had.has(b.id));
}

/**
 * Picks that answer late: only the last one started may change the look. Each pick takes a ticket;
 * an answer whose ticket is not the latest keeps its file (the core stored it) and changes nothing.
 */
export class LatestPick {
  private last = 0;
  take(): number {
    return ++this.last;
  }
  isLatest(ticket: number): boolean {
    return ticket === this.last;
  }
}

// --- corners ---------------------------------------------------------------------------------------

export const CORNER_LABELS: Record<CornerKey, string> = {
  tl: 'Top left',
  tr: 'Top right',
  bl: 'Bottom left',
  br: 'Bottom right',
};

export const CORNER_SIZE = {
  image: { min: 4, max: 20, default: 9 },
  text: { min: 60, max: 200, default: 100 },
} as const;

/** The corners as the editor shows them: the look's own, or the default one made explicit. */
export function editedCorners(look: Look): Record<CornerKey, CornerSpec> {
  const map = cornersOf(look);
  const out = {} as Record<CornerKey, CornerSpec>;
  for (const k of cornerKeys) {
    const s = map[k];
    out[k] = s && typeof s === 'object' ? s : { kind: 'none' };
  }
  return out;
}

/** The look with one corner replaced; the whole map is written, so a default corner becomes explicit. */
export function withCorner(look: Look, key: CornerKey, spec: CornerSpec): Look {
  const map: Partial<Record<CornerKey, CornerSpec>> = {};
  const current = cornersOf(look);
  for (const k of cornerKeys) if (current[k]) map[k] = current[k];
  map[key] = spec;
  return { ...look, corners: map };
}

export function cornerSize(spec: CornerSpec): number {
  const range = spec.kind === 'image' ? CORNER_SIZE.image : CORNER_SIZE.text;
  return typeof spec.size === 'number' && Number.isFinite(spec.size) ? spec.size : range.default;
}

// --- the picture picker ----------------------------------------------------------------------------

export const PICTURE_SIDE = 800;

/** The canvas a picture of w × h is drawn to: scaled by min(1, side / its longer side), rounded. */
export function pictureSize(w: number, h: number, side: number = PICTURE_SIDE): { w: number; h: number } | null {
  if (!(w > 0 && h > 0) || !Number.isFinite(w) || !Number.isFinite(h)) return null;
  const k = Math.min(1, side / Math.max(w, h));
  return { w: Math.max(1, Math.round(w * k)), h: Math.max(1, Math.round(h * k)) };
}

/**
 * The longest side to try next when a picture's data address came out longer than `budget`
 * characters: PNG size grows with the area, so the side shrinks with the square root, a little more
 * to be sure; null once it is too small to be worth showing.
 */
export function smallerSide(side: number, length: number, budget: number): number | null {
  const next = Math.floor(side * Math.sqrt(budget / length) * 0.9);
  return next >= 64 && next < side ? next : null;
}

// --- storing the look ------------------------------------------------------------------------------

const FILE_FIELDS = ['image', 'video'] as const;

/**
 * The look as it is stored: a background served for this run (the shell's relay changes its
 * address every start) is kept by its data-folder name ("backgrounds/<file>"), rebuilt at start.
 */
export function lookToStore(look: Look): Look {
  const out: Look = { ...look };
  for (const f of FILE_FIELDS) {
    const v = out[f];
    if (typeof v !== 'string' || !isRunAddress(v)) continue;
    const name = storedNameOf(v);
    // An address that names no file of the data folder cannot be rebuilt: better none than a dead one.
    out[f] = name ?? '';
  }
  if (typeof out.bgFile === 'string' && out.bgFile) {
    const f = out.bgKind === 'video' ? 'video' : out.bgKind === 'image' ? 'image' : null;
    if (f && (!out[f] || isRunAddress(out[f] as string))) out[f] = `backgrounds/${out.bgFile}`;
  }
  return out;
}

/** The fields of a stored look that name a file whose address must be rebuilt, with the names. */
export function namesToRebuild(look: Look): { field: 'image' | 'video'; name: string }[] {
  const out: { field: 'image' | 'video'; name: string }[] = [];
  for (const f of FILE_FIELDS) {
    const v = look[f];
    if (typeof v === 'string' && isStoredName(v)) out.push({ field: f, name: v });
  }
  return out;
}

/**
 * The look the output is sent: one whose background file is not (or not yet) on this computer
 * shows the default background rather than a broken one.
 */
export function shownLook(look: Look, missing: ReadonlySet<string>): Look {
  const f = look.bgKind === 'video' ? 'video' : look.bgKind === 'image' ? 'image' : null;
  if (!f) return look;
  const v = look[f];
  const gone =
    (typeof look.bgFile === 'string' && missing.has(look.bgFile)) ||
    (typeof v === 'string' && (isStoredName(v) || missing.has(v)));
  return gone ? { ...look, bgKind: 'gradient', gradient: DEFAULT_GRADIENT } : look;
}

/**
 * The size an SVG picture gives itself: its root's width and height (plain numbers or pixels),
 * else its viewBox's; null for one that gives none (web views then draw it at an arbitrary
 * default box, or not at all). Read by string operations: the file is never parsed as markup.
 */
export function svgSize(text: string): { w: number; h: number } | null {
  const root = /<svg\b([^<>]*)>/i.exec(text)?.[1];
  if (root === undefined) return null;
  const attr = (name: string) => new RegExp(`(?:^|\\s)${name}\\s*=\\s*(?:"([^"]*)"|'([^']*)')`, 'i').exec(root);
  const value = (m: RegExpExecArray | null) => (m ? (m[1] ?? m[2] ?? '').trim() : null);
  const length = (v: string | null) => {
    const m = v === null ? null : /^(\d+(?:\.\d+)?|\.\d+)(?:px)?$/i.exec(v);
    return m ? Number(m[1]) : null;
  };
  const w = length(value(attr('width')));
  const h = length(value(attr('height')));
  if (w && h) return { w, h };
  const box = value(attr('viewBox'))
    ?.split(/[\s,]+/)
    .map(Number);
  if (box && box.length === 4 && box.every(Number.isFinite) && box[2] > 0 && box[3] > 0)
    return { w: box[2], h: box[3] };
  return null;
}
