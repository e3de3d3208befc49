// The output look (what the console edits and sends with "output-theme") and the corners it puts
// on the slides. The core never reads any of this; only the pages do.
import { storedAddress, type AddressUse } from '../lib/storedMedia';
import { isLookGradient } from './paint';

export type CornerKey = 'tl' | 'tr' | 'bl' | 'br';

export interface CornerSpec {
  kind: 'none' | 'text' | 'image' | string;
  text?: string;
  image?: string;
  // Text: percent of the base corner size (100). Image: percent of the slide's height (9).
  size?: number;
}

type CornerMap = Partial<Record<CornerKey, CornerSpec>>;

export interface OutputTheme {
  bgKind: 'gradient' | 'image' | 'video' | string;
  gradient: string;
  image: string;
  video?: string;
  videoPoster?: string;
  overlay: number;
  textColor: string;
  accent: string;
  font: 'serif' | 'sans' | string;
  textScale: number;
  churchName?: string;
  corners?: CornerMap;
  logoImage?: string;
  bgId?: string;
  bgFile?: string;
}

export const DEFAULT_GRADIENT = 'radial-gradient(120% 95% at 50% 0%, #24314e 0%, #101827 55%, #090d14 100%)';
const DEFAULT_CHURCH_NAME = 'OSTREL CHURCH';

export const defaultLook: Readonly<OutputTheme> = Object.freeze({
  bgKind: 'gradient',
  gradient: DEFAULT_GRADIENT,
  image: '',
  overlay: 0.45,
  textColor: '#f3ecdc',
  accent: '#e9c465',
  font: 'serif',
  textScale: 1,
});

// Drawing order of the corners.
export const cornerKeys: readonly CornerKey[] = ['tl', 'tr', 'bl', 'br'];

function isRecord(v: unknown): v is Record<string, unknown> {
  return typeof v === 'object' && v !== null && !Array.isArray(v);
}

const STRING_FIELDS = [
  'bgKind',
  'gradient',
  'image',
  'video',
  'videoPoster',
  'textColor',
  'accent',
  'font',
  'churchName',
  'logoImage',
  'bgId',
  'bgFile',
] as const;

const ADDRESS_FIELDS: Partial<Record<(typeof STRING_FIELDS)[number], AddressUse>> = {
  image: 'file',
  video: 'file',
  videoPoster: 'poster',
  logoImage: 'picture',
};

// The look the console keeps in its page storage, read back: each field of the look's own type
// is kept, one of another type (another version's, a hand edit) goes and the default stands in
// for it, and so does anything that is not a field of the look, or an address that would make the
// output fetch a picture from a server. What the other values say (a colour, a gradient) is the
// drawing's and the Look page's to check.
export function readStoredLook(v: unknown): Partial<OutputTheme> {
  if (!isRecord(v)) return {};
  const out: Record<string, unknown> = {};
  for (const key of STRING_FIELDS) {
    const value = v[key];
    if (typeof value !== 'string') continue;
    const use = ADDRESS_FIELDS[key];
    const read = use ? storedAddress(value, use) : { keep: value };
    if ('keep' in read) out[key] = read.keep;
  }
  for (const key of ['overlay', 'textScale'] as const)
    if (typeof v[key] === 'number' && Number.isFinite(v[key])) out[key] = v[key];
  if (isRecord(v.corners)) {
    const corners: Record<string, unknown> = {};
    for (const key of cornerKeys) {
      const c = v.corners[key];
      if (!isRecord(c)) continue;
      const corner = { ...c };
      if (typeof c.image === 'string' && 'drop' in storedAddress(c.image, 'picture')) delete corner.image;
      corners[key] = corner;
    }
    out.corners = corners;
  }
  return out as Partial<OutputTheme>;
}

// A stored look laid over the default: a stored field wins, a missing one keeps the default.
// Anything that is not an object (nothing stored, unreadable JSON) gives the default itself.
export function mergeLook(stored: unknown): OutputTheme {
  if (!isRecord(stored)) return { ...defaultLook };
  const out: Record<string, unknown> = { ...defaultLook };
  for (const [k, v] of Object.entries(stored)) if (v !== undefined) out[k] = v;
  return out as unknown as OutputTheme;
}

// The church name as the slides write it.
export function churchNameOf(look: Partial<OutputTheme> | null | undefined): string {
  const name = typeof look?.churchName === 'string' ? look.churchName.trim() : '';
  return name || DEFAULT_CHURCH_NAME;
}

// The look's own corners when it has the field at all (an empty map draws none); otherwise one
// text corner, top right, with the church name.
export function cornersOf(look: Partial<OutputTheme> | null | undefined): CornerMap {
  if (look && isRecord(look.corners)) return look.corners as CornerMap;
  return { tr: { kind: 'text', text: churchNameOf(look) } };
}

type CornerDraw =
  | { key: CornerKey; kind: 'text'; text: string; em: number }
  | { key: CornerKey; kind: 'image'; image: string; heightCqh: number };

// What each corner draws: text size in cqw (before --ts), picture height in cqh; empty corners
// (blank text, a picture corner without a picture, "none", anything unknown) draw nothing.
export function cornerDraws(look: Partial<OutputTheme> | null | undefined): CornerDraw[] {
  const map = cornersOf(look);
  const out: CornerDraw[] = [];
  for (const key of cornerKeys) {
    const spec = map[key];
    if (!isRecord(spec)) continue;
    const size = typeof spec.size === 'number' && Number.isFinite(spec.size) ? spec.size : undefined;
    if (spec.kind === 'image' && typeof spec.image === 'string' && spec.image) {
      out.push({ key, kind: 'image', image: spec.image, heightCqh: size ?? 9 });
    } else if (spec.kind === 'text' && typeof spec.text === 'string' && spec.text.trim()) {
      out.push({ key, kind: 'text', text: spec.text, em: (1.2 * (size ?? 100)) / 100 });
    }
  }
  return out;
}

// The box's background from the look: a picture, black under a video, else the gradient (the
// default one for a gradient that is not one). No look leaves each kind's stylesheet background.
export function boxBackground(look: Partial<OutputTheme> | null | undefined): string | undefined {
  if (!look) return undefined;
  if (look.bgKind === 'image' && typeof look.image === 'string' && look.image) {
    return `center / cover no-repeat url("${cssUrl(look.image)}")`;
  }
  if (look.bgKind === 'video') return '#000';
  // Only what passes the gradient grammar is painted: a look from elsewhere may name an address.
  return isLookGradient(look.gradient) ? look.gradient : DEFAULT_GRADIENT;
}

// The layers beneath the content.
export interface BackgroundLayers {
  video?: string; // the looping background player's source
  poster?: string; // the still picture a preview shows instead
  dim?: number; // opacity of the rgb(5, 8, 14) layer
}

export function backgroundLayers(look: Partial<OutputTheme> | null | undefined, still: boolean): BackgroundLayers {
  const out: BackgroundLayers = {};
  if (!look) return out;
  if (look.bgKind === 'video') {
    if (!still && typeof look.video === 'string' && look.video) out.video = look.video;
    if (still && typeof look.videoPoster === 'string' && look.videoPoster) out.poster = look.videoPoster;
  }
  if ((look.bgKind === 'image' || look.bgKind === 'video') && typeof look.overlay === 'number' && look.overlay > 0) {
    out.dim = Math.min(1, look.overlay);
  }
  return out;
}

// A URL inside CSS url("..."): quotes and backslashes and line breaks cannot end it early.
function cssUrl(u: string): string {
  return u.replace(/[\\"\n\r]/g, (c) => encodeURIComponent(c));
}

export function textScaleOf(look: Partial<OutputTheme> | null | undefined): number {
  const ts = look?.textScale;
  return typeof ts === 'number' && Number.isFinite(ts) && ts > 0 ? ts : 1;
}
