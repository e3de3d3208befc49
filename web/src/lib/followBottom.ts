// A list that grows at its bottom (the transcript) follows its newest entry while the reader is at
// the bottom, and stays where the reader scrolled up to until they come back down. Plain logic
// over the box's scroll figures, so it is tested without a layout engine.

interface ScrollBox {
  scrollTop: number;
  scrollHeight: number;
  clientHeight: number;
}

// Within this distance of the end counts as the bottom (a rounded position, a wheel step's rest).
const AT_BOTTOM_PX = 16;

function atBottom(b: ScrollBox): boolean {
  return b.scrollHeight - b.scrollTop - b.clientHeight <= AT_BOTTOM_PX;
}

export class BottomFollow {
  following = true;
  // Where this follower last put the box; null before it put it anywhere.
  private placed: number | null = null;

  // What the box shows now, from a scroll event or just before a render is followed (the scroll
  // event of a reader's move may not have arrived yet): true while the newest is to be followed.
  seen(b: ScrollBox): boolean {
    if (atBottom(b)) this.following = true;
    // Above where it was put: only the reader moves it up (new entries only add below).
    else if (this.placed !== null && b.scrollTop < this.placed - 1) this.following = false;
    return this.following;
  }

  placedAt(scrollTop: number): void {
    this.placed = scrollTop;
  }
}
