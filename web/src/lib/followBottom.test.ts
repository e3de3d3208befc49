import { describe, expect, it } from 'vitest';
import { BottomFollow } from './followBottom';

const box = (scrollTop: number, scrollHeight: number, clientHeight = 400) => ({
  scrollTop,
  scrollHeight,
  clientHeight,
});

describe('following the newest entry', () => {
  it.each([
    // [what happens, the boxes seen in turn (the follower puts the box at the bottom while it follows), following after]
    ['new lines below an untouched box', [box(0, 1000), box(600, 1400)], true],
    ['the reader scrolls up', [box(600, 1000), box(300, 1000)], false],
    ['the reader scrolls up less than a line: still at the bottom', [box(600, 1000), box(590, 1000)], true],
    ['the reader scrolls up, then new lines arrive below', [box(600, 1000), box(300, 1000), box(300, 1400)], false],
    ['the reader scrolls up, then down but not to the end', [box(600, 1000), box(200, 1000), box(500, 1000)], false],
    ['the reader comes back to the bottom', [box(600, 1000), box(300, 1000), box(600, 1000)], true],
    ['a shorter line makes the box shrink under the reader at the bottom', [box(600, 1000), box(560, 960)], true],
    ['content shorter than the box', [box(0, 200), box(0, 300)], true],
  ])('%s', (_what, boxes, following) => {
    const f = new BottomFollow();
    for (const b of boxes) if (f.seen(b)) f.placedAt(b.scrollHeight - b.clientHeight);
    expect(f.following).toBe(following);
  });
});
