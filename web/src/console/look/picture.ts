// The picture picker's work: a file picked in the page becomes a PNG data address of at most 800
// pixels a side, small enough that a look holding a logo and four corner pictures still fits the
// page storage.
import { pictureSize, PICTURE_SIDE, smallerSide, svgSize } from '../../lib/lookEdit';

// Characters one picture may take. The web view's page storage holds about 5.2 million characters
// (5,241,856 measured for one value under WebKitGTK 2.50); five pictures (the logo screen and four
// corners) at this size with the rest of the console's preferences stay under it.
const PICTURE_BUDGET = 900_000;

export const ACCEPT = 'image/png,image/jpeg,image/svg+xml,image/webp';

type Picked = { ok: true; data: string; width: number; height: number } | { ok: false; error: string };

function decode(file: Blob): Promise<HTMLImageElement> {
  return new Promise((resolve, reject) => {
    const url = URL.createObjectURL(file);
    const img = new Image();
    img.onload = () => {
      URL.revokeObjectURL(url);
      resolve(img);
    };
    img.onerror = () => {
      URL.revokeObjectURL(url);
      reject(new Error('undecodable'));
    };
    img.src = url;
  });
}

const UNREADABLE = 'That file is not a picture this computer can read.';
const NO_SIZE =
  'That picture has no size of its own (an SVG without width and height). Save it with a size, or as a PNG.';

export async function pictureToPng(file: Blob, budget: number = PICTURE_BUDGET): Promise<Picked> {
  // An SVG is drawn at the size it gives itself; one that gives none is refused rather than drawn
  // into an empty or arbitrary box.
  let own: { w: number; h: number } | null = null;
  if (file.type === 'image/svg+xml' || (file as File).name?.toLowerCase().endsWith('.svg')) {
    let text: string;
    try {
      text = await file.text();
    } catch {
      // Gone or changed on the disk since it was picked.
      return { ok: false, error: UNREADABLE };
    }
    own = svgSize(text);
    if (!own) return { ok: false, error: NO_SIZE };
  }
  let img: HTMLImageElement;
  try {
    img = await decode(file);
  } catch {
    return { ok: false, error: UNREADABLE };
  }
  const w = own?.w ?? img.naturalWidth;
  const h = own?.h ?? img.naturalHeight;
  if (!pictureSize(w, h)) return { ok: false, error: NO_SIZE };
  let side = PICTURE_SIDE;
  for (;;) {
    const size = pictureSize(w, h, side)!;
    const canvas = document.createElement('canvas');
    canvas.width = size.w;
    canvas.height = size.h;
    const ctx = canvas.getContext('2d');
    if (!ctx) return { ok: false, error: 'This computer could not draw the picture.' };
    ctx.drawImage(img, 0, 0, size.w, size.h);
    const data = canvas.toDataURL('image/png');
    if (!data.startsWith('data:image/png;base64,') || data.length <= 'data:image/png;base64,'.length)
      return { ok: false, error: 'This computer could not draw the picture.' };
    if (data.length <= budget) return { ok: true, data, width: size.w, height: size.h };
    const next = smallerSide(Math.max(size.w, size.h), data.length, budget);
    if (next === null)
      return { ok: false, error: 'That picture is too detailed to keep. Use a smaller or simpler picture.' };
    side = next;
  }
}
