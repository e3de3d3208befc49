// @vitest-environment jsdom
import { cleanup, render } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';
import { SlideView } from './SlideView';
import { parseShadow } from './TextShadow';

afterEach(cleanup);

describe('parseShadow', () => {
  it.each([
    [
      'the color first',
      'rgba(0, 0, 0, 0.6) 0px 3.84px 46.08px',
      { color: 'rgba(0, 0, 0, 0.6)', x: 0, y: 3.84, blur: 46.08 },
    ],
    ['the color last', '1px -2px 4px rgb(10, 20, 30)', { color: 'rgb(10, 20, 30)', x: 1, y: -2, blur: 4 }],
    ['no blur', 'black 2px 2px', { color: 'black', x: 2, y: 2, blur: 0 }],
    [
      'the first of two',
      'rgba(0, 0, 0, 0.5) 0px 1px 2px, red 5px 5px 9px',
      { color: 'rgba(0, 0, 0, 0.5)', x: 0, y: 1, blur: 2 },
    ],
  ])('reads %s', (_, value, want) => expect(parseShadow(value)).toEqual(want));

  it.each([['none'], [''], ['red']])('draws nothing for %j', (value) => expect(parseShadow(value)).toBeNull());
});

describe('the words’ shadow layer', () => {
  const verse = { kind: 'verse', title: 'John 3:16', body: 'For God so loved the world', sub: 'KJV' };
  const video = { bgKind: 'video', video: 'asset://localhost/loop.mp4', videoPoster: 'asset://localhost/p.jpg' };

  it.each([
    ['over a playing video', video, false, true],
    ['over a still preview of the video', video, true, false],
    ['over a gradient', { bgKind: 'gradient' }, false, false],
  ])('%s', (_, look, still, drawn) => {
    const { container } = render(<SlideView slide={verse} look={look} still={still} />);
    const layer = container.querySelector('.slide-stage > canvas.slide-text-shadow');
    expect(!!layer).toBe(drawn);
    // Outside the content, so the words' own boxes are what the content holds.
    expect(container.querySelector('.slide-content canvas')).toBeNull();
    expect(container.querySelector('.verse-text')!.textContent).toBe(verse.body);
  });
});
