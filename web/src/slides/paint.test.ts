import { describe, expect, it } from 'vitest';
import { isLookColour, isLookGradient, isLookPaint } from './paint';

// The six gradients the Look page offers.
const OFFERED = [
  'radial-gradient(120% 95% at 50% 0%, #24314e 0%, #101827 55%, #090d14 100%)',
  'radial-gradient(100% 120% at 50% 100%, #3a2f10 0%, #161207 60%, #0a0805 100%)',
  'linear-gradient(180deg, #2a3548 0%, #10151f 100%)',
  'linear-gradient(160deg, #2c2050 0%, #0b0f17 100%)',
  'linear-gradient(170deg, #12301f 0%, #0a0d13 100%)',
  'linear-gradient(200deg, #3a1420 0%, #0c0a10 100%)',
];

describe('the look’s paint, read by what it may be', () => {
  it.each([
    ...OFFERED,
    'linear-gradient(to right bottom, rgba(0, 0, 0, 0.5), rgb(255 255 255 / 50%) 40px 60%)',
    'repeating-linear-gradient(45deg, red 0 10px, transparent 10px 20px)',
    'conic-gradient(from 0.25turn at 50% 30%, hsl(10 80% 50%), HSLA(200, 50%, 40%, .8), #fff)',
    'repeating-radial-gradient(circle closest-side at left top, gold, navy 2em)',
    // Layers, the last of which may be a colour.
    'linear-gradient(red, blue), radial-gradient(ellipse farthest-corner, #0008, #000), black',
  ])('paints %s', (css) => {
    expect(isLookGradient(css)).toBe(true);
  });

  it.each([
    // Pictures fetched from a server, in every form CSS has, alone or after a gradient.
    '-webkit-image-set("http://example.test/a.png" 1x)',
    'image-set(url(http://example.test/a.png) 1x)',
    'linear-gradient(red, blue), image-set("https://example.test/a.png" 1x)',
    '-webkit-cross-fade(url(a.png), url(b.png), 50%)',
    'cross-fade(linear-gradient(red, blue), url(https://example.test/b.png))',
    'url(https://example.test/a.png)',
    'linear-gradient(red, blue), url(a.png)',
    'linear-gradient(red, blue) , u\\72l(https://example.test/a.png)',
    'image(https://example.test/a.png)',
    '-webkit-gradient(linear, left top, left bottom, from(red), to(blue))',
    // A colour that is a function of something else, or a nested image.
    'linear-gradient(red, var(--x))',
    'linear-gradient(red, env(safe-area-inset-top))',
    'linear-gradient(linear-gradient(red, blue), blue)',
    'linear-gradient(red calc(10% + url(x)), blue)',
    // Stylesheet syntax: declarations, blocks, comments, quotes.
    'linear-gradient(red, blue); background-image: url(x)',
    'linear-gradient(red, blue)}body{background:url(x)',
    'linear-gradient(red /* , blue */, blue)',
    "linear-gradient('red', blue)",
    // Parentheses that do not pair, or close the gradient early.
    'linear-gradient(red, blue)) url(x',
    'linear-gradient(red, blue',
    // Words that are no colour, a gradient of no colour, nothing at all.
    'linear-gradient(reddish, blue)',
    'linear-gradient(45deg)',
    'red, linear-gradient(red, blue)',
    '',
    'x'.repeat(5000),
    42,
    null,
  ])('refuses %s', (css) => {
    expect(isLookGradient(css)).toBe(false);
  });

  it.each([
    ['#f3ecdc', true],
    ['#FFFF', true],
    ['rgb(12, 34, 56)', true],
    ['rgba(12 34 56 / 0.5)', true],
    ['hsl(120deg 50% 50%)', true],
    ['RebeccaPurple', true],
    ['transparent', true],
    ['#12345', false],
    ['inherit', false],
    ['currentcolour', false],
    ['rgb(1, 2)', false],
    ['rgb(var(--x), 2, 3)', false],
    ['red; background: url(x)', false],
    ['linear-gradient(red, blue)', false],
    ['url(x)', false],
  ])('%s as a colour: %s', (v, ok) => {
    expect(isLookColour(v)).toBe(ok);
    expect(isLookPaint('textColor', v)).toBe(ok);
    expect(isLookPaint('accent', v)).toBe(ok);
  });
});
