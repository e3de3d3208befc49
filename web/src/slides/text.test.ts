import { describe, expect, it } from 'vitest';
import { sizeClass, summaryDensity, summaryLines, type SummaryPoint } from './text';

const chars = (n: number) => 'a'.repeat(n);
// Points of a given total weight: the first carries the rest of the weight as text.
function points(n: number, weight: number, versesOnFirst = 0): SummaryPoint[] {
  const rest = Array.from({ length: n - 1 }, () => ({ text: 'x', verses: [] as string[] }));
  const first = weight - (n - 1) - 9 * versesOnFirst;
  return [{ text: chars(first), verses: Array.from({ length: versesOnFirst }, (_, i) => `John 3:${i + 1}`) }, ...rest];
}

describe('sizeClass', () => {
  it.each([
    [0, 'xl'],
    [89, 'xl'],
    [90, 'lg'],
    [199, 'lg'],
    [200, 'md'],
    [530, 'md'],
  ])('%i characters is %s', (n, want) => expect(sizeClass(chars(n))).toBe(want));

  it('counts UTF-16 code units, so an emoji counts twice', () => {
    expect(sizeClass(chars(88) + '🙏')).toBe('lg');
  });
});

describe('summaryDensity', () => {
  it.each([
    ['1 point, weight 199', points(1, 199), 'compact'],
    ['2 points, weight 199', points(2, 199), 'compact'],
    ['2 points, weight 200', points(2, 200), 'mid'],
    ['3 points, weight 100', points(3, 100), 'mid'],
    ['3 points, weight 419', points(3, 419), 'mid'],
    ['3 points, weight 420', points(3, 420), 'dense'],
    ['4 short points', points(4, 10), 'dense'],
    ['2 points, weight 199 of which 2 verses', points(2, 199, 2), 'compact'],
    ['2 points, weight 200 of which 3 verses', points(2, 200, 3), 'mid'],
  ])('%s: %s', (_, p, want) => expect(summaryDensity(p)).toBe(want));
});

describe('summaryLines', () => {
  it('drops blank lines', () => {
    expect(summaryLines('First point\n\n  \nSecond point')).toEqual(['First point', 'Second point']);
  });
});
