// The look's colours and its background gradient, read by what they may be and nothing else: a
// colour (hex, rgb()/rgba()/hsl()/hsla() of numbers and percentages, a named colour), or layers of
// linear, radial and conic gradients (and their repeating forms) whose arguments are colours,
// angles, lengths, percentages and the position keywords. A look comes from service files and
// bundles made on other computers; CSS has many ways to fetch an address (url(), image-set(),
// cross-fade(), image(), element(), escapes that spell any of them), so nothing outside this
// grammar reaches a stylesheet, whatever it is called.

// The named colours of CSS Color 4, and transparent.
const NAMED = new Set(
  (
    'aliceblue antiquewhite aqua aquamarine azure beige bisque black blanchedalmond blue blueviolet brown ' +
    'burlywood cadetblue chartreuse chocolate coral cornflowerblue cornsilk crimson cyan darkblue darkcyan ' +
    'darkgoldenrod darkgray darkgreen darkgrey darkkhaki darkmagenta darkolivegreen darkorange darkorchid darkred ' +
    'darksalmon darkseagreen darkslateblue darkslategray darkslategrey darkturquoise darkviolet deeppink ' +
    'deepskyblue dimgray dimgrey dodgerblue firebrick floralwhite forestgreen fuchsia gainsboro ghostwhite gold ' +
    'goldenrod gray green greenyellow grey honeydew hotpink indianred indigo ivory khaki lavender lavenderblush ' +
    'lawngreen lemonchiffon lightblue lightcoral lightcyan lightgoldenrodyellow lightgray lightgreen lightgrey ' +
    'lightpink lightsalmon lightseagreen lightskyblue lightslategray lightslategrey lightsteelblue lightyellow lime ' +
    'limegreen linen magenta maroon mediumaquamarine mediumblue mediumorchid mediumpurple mediumseagreen ' +
    'mediumslateblue mediumspringgreen mediumturquoise mediumvioletred midnightblue mintcream mistyrose moccasin ' +
    'navajowhite navy oldlace olive olivedrab orange orangered orchid palegoldenrod palegreen paleturquoise ' +
    'palevioletred papayawhip peachpuff peru pink plum powderblue purple rebeccapurple red rosybrown royalblue ' +
    'saddlebrown salmon sandybrown seagreen seashell sienna silver skyblue slateblue slategray slategrey snow ' +
    'springgreen steelblue tan teal thistle tomato turquoise violet wheat white whitesmoke yellow yellowgreen ' +
    'transparent'
  ).split(' '),
);

const NUM = '[+-]?(?:\\d+(?:\\.\\d*)?|\\.\\d+)(?:e[+-]?\\d+)?';
const NUM_PCT = `${NUM}%?`;
const HUE = `${NUM}(?:deg|rad|grad|turn)?`;
const S = '[ \\t\\n\\r\\f]*';
const S1 = '[ \\t\\n\\r\\f]+';

function colourFunction(names: string, first: string): RegExp {
  const legacy = `${S}${first}${S},${S}${NUM_PCT}${S},${S}${NUM_PCT}${S}(?:,${S}${NUM_PCT}${S})?`;
  const modern = `${S}${first}${S1}${NUM_PCT}${S1}${NUM_PCT}${S}(?:/${S}${NUM_PCT}${S})?`;
  return new RegExp(`^(?:${names})\\((?:${legacy}|${modern})\\)$`, 'i');
}

const HEX = /^#(?:[0-9a-f]{3,4}|[0-9a-f]{6}|[0-9a-f]{8})$/i;
const RGB = colourFunction('rgba?', NUM_PCT);
const HSL = colourFunction('hsla?', HUE);
// A length, percentage, angle or plain number (a stop's position, a size, the direction).
const DIMENSION = new RegExp(
  `^${NUM}(?:%|deg|rad|grad|turn|px|em|rem|ex|ch|vw|vh|vmin|vmax|cm|mm|q|in|pt|pc|cqw|cqh)?$`,
  'i',
);
const KEYWORDS = new Set(
  (
    'to at from left right top bottom center circle ellipse closest-side closest-corner farthest-side ' +
    'farthest-corner'
  ).split(' '),
);
const GRADIENT = /^(?:repeating-)?(?:linear|radial|conic)-gradient\(/i;

// Text in a stylesheet: no quote, escape, comment, declaration or block can start inside these.
const CHARACTERS = /^[a-z0-9#.,%()/+\- \t\n\r\f]*$/i;
const MAX_PAINT = 4000;

function isColourText(v: string): boolean {
  return HEX.test(v) || NAMED.has(v.toLowerCase()) || RGB.test(v) || HSL.test(v);
}

// Splits at `sep` (a comma, or blanks) outside parentheses; null when they do not pair up.
function splitTop(text: string, sep: 'comma' | 'blank'): string[] | null {
  const out: string[] = [];
  let depth = 0;
  let start = 0;
  for (let i = 0; i < text.length; i++) {
    const c = text[i];
    if (c === '(') depth++;
    else if (c === ')') {
      if (--depth < 0) return null;
    } else if (depth === 0 && (sep === 'comma' ? c === ',' : /[ \t\n\r\f]/.test(c))) {
      out.push(text.slice(start, i));
      start = i + 1;
    }
  }
  if (depth !== 0) return null;
  out.push(text.slice(start));
  return sep === 'blank' ? out.filter((t) => t !== '') : out.map((t) => t.trim());
}

function isGradientLayer(layer: string): boolean {
  const head = GRADIENT.exec(layer);
  if (!head || !layer.endsWith(')')) return false;
  const args = splitTop(layer.slice(head[0].length, -1), 'comma');
  // The closing parenthesis must be the opening one's (not "…) , url(…").
  if (!args || args.length < 1) return false;
  let colours = 0;
  for (const arg of args) {
    const tokens = splitTop(arg, 'blank');
    if (!tokens || tokens.length === 0) return false;
    for (const t of tokens) {
      if (isColourText(t)) colours++;
      else if (!DIMENSION.test(t) && !KEYWORDS.has(t.toLowerCase())) return false;
    }
  }
  return colours > 0;
}

/** A colour the look may draw text in. */
export function isLookColour(v: unknown): v is string {
  return typeof v === 'string' && v.length <= 64 && CHARACTERS.test(v) && isColourText(v.trim());
}

// Every slide drawn (each thumbnail of an item) asks about the one look's gradient: the last
// answer stands for the same text.
let lastGradient: { text: string | null; ok: boolean } = { text: null, ok: false };

/**
 * A background the look may paint: one or more gradient layers, the last of which may be a plain
 * colour instead.
 */
export function isLookGradient(v: unknown): v is string {
  if (typeof v !== 'string') return false;
  if (v !== lastGradient.text) lastGradient = { text: v, ok: readsAsGradient(v) };
  return lastGradient.ok;
}

function readsAsGradient(v: string): boolean {
  if (v.length > MAX_PAINT || !CHARACTERS.test(v)) return false;
  const layers = splitTop(v.trim(), 'comma');
  if (!layers || layers.length === 0) return false;
  return layers.every((layer, i) => isGradientLayer(layer) || (i === layers.length - 1 && isColourText(layer)));
}

type PaintField = 'gradient' | 'textColor' | 'accent';

/** The one check of the look's paint, for every reader of a look and every place one is drawn. */
export function isLookPaint(field: PaintField, v: unknown): v is string {
  return field === 'gradient' ? isLookGradient(v) : isLookColour(v);
}
