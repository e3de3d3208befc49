// Text measures of the slides: the size class of a text block and the density of a summary.

type SizeClass = 'xl' | 'lg' | 'md';

// Length in UTF-16 code units, as the page's strings count it.
export function sizeClass(text: string): SizeClass {
  if (text.length < 90) return 'xl';
  if (text.length < 200) return 'lg';
  return 'md';
}

export interface SummaryPoint {
  text: string;
  verses: string[];
}

type Density = 'compact' | 'mid' | 'dense';

export function summaryDensity(points: readonly SummaryPoint[]): Density {
  const weight = points.reduce((w, p) => w + p.text.length + 9 * p.verses.length, 0);
  if (points.length <= 2 && weight < 200) return 'compact';
  if (points.length <= 3 && weight < 420) return 'mid';
  return 'dense';
}

// The bullet lines of a summary body that is not a points object.
export function summaryLines(body: string): string[] {
  return body.split('\n').filter((l) => l.trim() !== '');
}
