import { useLayoutEffect, useRef } from 'react';
import { paragraphs, type Direction } from './lettering';

// The soft shadow under a slide's words, drawn once into a canvas behind them while a video plays
// behind the slide. Without GPU compositing a playing video repaints the whole slide for every
// one of its frames, and a text shadow this wide is blurred anew on each repaint: the blur cost
// the video about a fifth of its frames. The canvas keeps the blurred shadow as a bitmap; the words
// themselves are still the page's own text, drawn over it.

interface Shadow {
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

// Canvases kept in memory, not on the GPU: without compositing the page is painted in memory,
// where this bitmap is copied for every video frame.
const CPU: CanvasRenderingContext2DSettings = { willReadFrequently: true };

interface Word {
  text: string;
  font: string;
  // The direction of the word's line: the order the canvas sets the word's letters in, as the
  // stage sets them (a closing stop of an Arabic word on its left).
  dir: Direction;
  left: number;
  top: number;
}

// Whether an element keeps the line breaks of its text (each line then a paragraph of its own).
function keepsLineBreaks(el: Element | null): boolean {
  return !!el && /^(pre|pre-wrap|pre-line|break-spaces)$/.test(getComputedStyle(el).whiteSpace);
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
      const paras = paragraphs(text, keepsLineBreaks(node.parentElement));
      let p = 0;
      for (const m of text.matchAll(/\S+/g)) {
        const at = m.index ?? 0;
        while (p < paras.length - 1 && paras[p].end < at) p++;
        range.setStart(node, at);
        range.setEnd(node, at + m[0].length);
        const rects = [...range.getClientRects()];
        const r = rects[0];
        if (!r) continue;
        // A word of two directions is two boxes on its line; it starts at the leftmost.
        const line = rects.filter((q) => Math.abs(q.top - r.top) < r.height / 2);
        const x0 = Math.min(...line.map((q) => q.left));
        const x1 = Math.max(...line.map((q) => q.right));
        const w: Word = {
          text: m[0],
          font,
          dir: paras[p].dir,
          left: (x0 - box.left) / scale,
          top: (r.top - box.top) / scale,
        };
        words.push(w);
        left = Math.min(left, w.left);
        top = Math.min(top, w.top);
        right = Math.max(right, (x1 - box.left) / scale);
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
  const width = x1 - x0;
  const height = y1 - y0;
  // A wide blur leaves no detail that a quarter of the pixels cannot hold: the shadow is blurred
  // at that size, for a sixteenth of the blur's work, and stretched once into the canvas.
  const k = shadow.blur >= 16 ? 4 : 1;
  const low = document.createElement('canvas');
  low.width = Math.ceil(width / k);
  low.height = Math.ceil(height / k);
  // The words go into a mask first and the mask casts the shadow once: a shadow per word would
  // blur the canvas once per word.
  const mask = document.createElement('canvas');
  mask.width = low.width;
  mask.height = low.height;
  const m = mask.getContext('2d', CPU);
  const l = low.getContext('2d', CPU);
  if (!m || !l) return;
  m.setTransform(1 / k, 0, 0, 1 / k, 0, 0);
  m.fillStyle = '#000';
  m.textBaseline = 'alphabetic';
  // Each word from its left edge, whichever way it runs.
  m.textAlign = 'left';
  let font = '';
  for (const w of words) {
    if (w.font !== font) m.font = font = w.font;
    m.direction = w.dir;
    // A word's box starts at its font's ascent above the baseline.
    const ascent = m.measureText(w.text).fontBoundingBoxAscent;
    m.fillText(w.text, w.left - x0, w.top - y0 + ascent);
  }
  // Shadows are measured in the canvas's own pixels, whatever its transform.
  l.shadowColor = shadow.color;
  l.shadowBlur = shadow.blur / k;
  l.shadowOffsetX = AWAY + shadow.x / k;
  l.shadowOffsetY = shadow.y / k;
  l.drawImage(mask, -AWAY, 0);
  // One canvas pixel for each pixel of the screen: painting it with every video frame is then a
  // copy, where a canvas stretched on the screen is filtered anew for every frame.
  const dpr = (window.devicePixelRatio || 1) * scale;
  canvas.width = Math.max(1, Math.round(width * dpr));
  canvas.height = Math.max(1, Math.round(height * dpr));
  canvas.style.left = `${x0}px`;
  canvas.style.top = `${y0}px`;
  canvas.style.width = `${width}px`;
  canvas.style.height = `${height}px`;
  ctx.clearRect(0, 0, canvas.width, canvas.height);
  ctx.drawImage(
    low,
    0,
    0,
    low.width,
    low.height,
    0,
    0,
    (low.width * k * canvas.width) / width,
    (low.height * k * canvas.height) / height,
  );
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
    // The stage's layout size moves the words; the box's size changes the stage's scale, and so
    // the canvas's pixels.
    const box = stage.parentElement;
    const sizes = () => `${stage.offsetWidth}x${stage.offsetHeight} ${box?.offsetWidth}x${box?.offsetHeight}`;
    let size = sizes();
    const redraw = () => draw(canvas, stage);
    const observer =
      typeof ResizeObserver === 'undefined'
        ? null
        : new ResizeObserver(() => {
            const now = sizes();
            if (now === size) return;
            size = now;
            redraw();
          });
    observer?.observe(stage);
    if (box) observer?.observe(box);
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
