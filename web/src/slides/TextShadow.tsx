import { useLayoutEffect, useRef } from 'react';

// The soft shadow under a slide's words, drawn once into a canvas behind them while a video plays
// behind the slide. Without GPU compositing a playing video repaints the whole slide for every
// one of its frames, and a text shadow this wide is blurred anew on each repaint: the blur cost
// the video a fifth of its frames. The canvas keeps the blurred shadow as a bitmap; the words
// themselves are still the page's own text, drawn over it.

export interface Shadow {
  color: string;
  x: number;
  y: number;
  blur: number;
}

// The first shadow of a computed text-shadow ("rgba(0, 0, 0, 0.6) 0px 3.84px 46.08px", the color
// first or last); null for none or a form this does not draw.
export function parseShadow(value: string): Shadow | null {
  if (!value || value === 'none') return null;
  const first = value.split(/,(?![^(]*\))/)[0].trim();
  const functional = first.match(/rgba?\([^)]*\)/)?.[0];
  const rest = functional ? first.replace(functional, ' ') : first;
  const tokens = rest.split(/\s+/).filter(Boolean);
  const color = functional ?? tokens.find((t) => !/^-?[\d.]+(px)?$/.test(t));
  const lengths = tokens.filter((t) => /^-?[\d.]+(px)?$/.test(t)).map((t) => parseFloat(t));
  if (!color || lengths.length < 2 || lengths.some((n) => !Number.isFinite(n))) return null;
  return { color, x: lengths[0], y: lengths[1], blur: lengths[2] ?? 0 };
}

// Far enough that the mask drawn to cast the shadow falls outside the canvas, and only its
// shadow, moved back by the same amount, lands on it.
const AWAY = 20000;

// Drawn and painted on the CPU: without compositing the page is painted on the CPU, and a canvas
// kept on the GPU would be read back for every frame the video paints.
const CPU: CanvasRenderingContext2DSettings = { willReadFrequently: true };

interface Word {
  text: string;
  font: string;
  left: number;
  top: number;
}

function draw(canvas: HTMLCanvasElement, stage: HTMLElement) {
  const targets = [...stage.querySelectorAll<HTMLElement>('.slide-content .slide-words')];
  const box = stage.getBoundingClientRect();
  const scale = box.width / (stage.offsetWidth || 1);
  const words: Word[] = [];
  let shadow: Shadow | null = null;
  let left = Infinity;
  let top = Infinity;
  let right = -Infinity;
  let bottom = -Infinity;
  for (const el of targets) {
    // The stylesheet's shadow, read with this layer's own override lifted.
    el.style.textShadow = '';
    const cs = getComputedStyle(el);
    const own = parseShadow(cs.textShadow);
    if (!own) continue;
    shadow = own;
    const font = `${cs.fontStyle} ${cs.fontWeight} ${cs.fontSize} ${cs.fontFamily}`;
    const walk = document.createTreeWalker(el, NodeFilter.SHOW_TEXT);
    const range = document.createRange();
    for (let node = walk.nextNode(); node; node = walk.nextNode()) {
      const text = node.textContent ?? '';
      for (const m of text.matchAll(/\S+/g)) {
        range.setStart(node, m.index ?? 0);
        range.setEnd(node, (m.index ?? 0) + m[0].length);
        const r = range.getClientRects()[0];
        if (!r) continue;
        const w = { text: m[0], font, left: (r.left - box.left) / scale, top: (r.top - box.top) / scale };
        words.push(w);
        left = Math.min(left, w.left);
        top = Math.min(top, w.top);
        right = Math.max(right, w.left + r.width / scale);
        bottom = Math.max(bottom, w.top + r.height / scale);
      }
    }
    el.style.textShadow = 'none';
  }
  const ctx = canvas.getContext('2d', CPU);
  if (!shadow || words.length === 0 || !ctx) {
    canvas.width = 0;
    canvas.height = 0;
    return;
  }
  // A Gaussian blur reaches about one and a half times its radius.
  const margin = Math.ceil(shadow.blur * 1.5 + 2);
  const x0 = Math.floor(left + Math.min(0, shadow.x) - margin);
  const y0 = Math.floor(top + Math.min(0, shadow.y) - margin);
  const x1 = Math.ceil(right + Math.max(0, shadow.x) + margin);
  const y1 = Math.ceil(bottom + Math.max(0, shadow.y) + margin);
  // A wide blur leaves no detail that a quarter of the pixels cannot hold: the shadow is drawn
  // at that size and stretched, for a sixteenth of the blur's work.
  const k = shadow.blur >= 16 ? 4 : 1;
  canvas.width = Math.ceil((x1 - x0) / k);
  canvas.height = Math.ceil((y1 - y0) / k);
  canvas.style.left = `${x0}px`;
  canvas.style.top = `${y0}px`;
  canvas.style.width = `${canvas.width * k}px`;
  canvas.style.height = `${canvas.height * k}px`;
  // The words go into a mask first and the mask casts the shadow once: a shadow per word would
  // blur the canvas once per word.
  const mask = document.createElement('canvas');
  mask.width = canvas.width;
  mask.height = canvas.height;
  const m = mask.getContext('2d', CPU);
  if (!m) return;
  m.setTransform(1 / k, 0, 0, 1 / k, 0, 0);
  m.fillStyle = '#000';
  m.textBaseline = 'alphabetic';
  let font = '';
  for (const w of words) {
    if (w.font !== font) m.font = font = w.font;
    // A word's box starts at its font's ascent above the baseline.
    const ascent = m.measureText(w.text).fontBoundingBoxAscent;
    m.fillText(w.text, w.left - x0, w.top - y0 + ascent);
  }
  // Shadows are measured in the canvas's own pixels, whatever its transform.
  ctx.clearRect(0, 0, canvas.width, canvas.height);
  ctx.shadowColor = shadow.color;
  ctx.shadowBlur = shadow.blur / k;
  ctx.shadowOffsetX = AWAY + shadow.x / k;
  ctx.shadowOffsetY = shadow.y / k;
  ctx.drawImage(mask, -AWAY, 0);
}

// Inside a slide's stage, before its content. With every slide or look the words are measured and
// the shadow drawn again before that frame is painted, and again when the stage's size or the
// fonts change.
export function TextShadow({ slide, look }: { slide: unknown; look: unknown }) {
  const ref = useRef<HTMLCanvasElement>(null);
  useLayoutEffect(() => {
    const canvas = ref.current;
    const stage = canvas?.parentElement;
    if (!canvas || !stage) return;
    draw(canvas, stage);
  }, [slide, look]);
  useLayoutEffect(() => {
    const canvas = ref.current;
    const stage = canvas?.parentElement;
    if (!canvas || !stage) return;
    let size = `${stage.offsetWidth}x${stage.offsetHeight}`;
    const redraw = () => draw(canvas, stage);
    const observer =
      typeof ResizeObserver === 'undefined'
        ? null
        : new ResizeObserver(() => {
            const now = `${stage.offsetWidth}x${stage.offsetHeight}`;
            if (now === size) return;
            size = now;
            redraw();
          });
    observer?.observe(stage);
    const fonts = (document as { fonts?: FontFaceSet }).fonts;
    fonts?.addEventListener?.('loadingdone', redraw);
    return () => {
      observer?.disconnect();
      fonts?.removeEventListener?.('loadingdone', redraw);
      for (const el of stage.querySelectorAll<HTMLElement>('.slide-content .slide-words')) el.style.textShadow = '';
    };
  }, []);
  return <canvas ref={ref} className="slide-text-shadow" aria-hidden="true" width={0} height={0} />;
}
