// What the output window could not show, told in the console: the display it was on went away,
// a slide its page could not draw, a video its page could not play. Each is one notice, replaced
// (not stacked) when the same thing happens again.
import type { EventStore } from '../../state/events';
import { DISPLAY_LOST_NOTICE, refusedNotice, videoFailedNotice } from '../../lib/outputProblems';

interface OutputProblemDeps {
  on: EventStore['on'];
  warn: (text: string, id: string) => void;
  // The displays that remain, for the projector's menu.
  displaysChanged: () => void;
  // The title of the video playing from this address, when one is known.
  videoTitle?: (src: string) => string | null;
  // A video that could not be played may be a media file that is gone.
  videoFailed?: (src: string) => void;
}

export function followOutputProblems(d: OutputProblemDeps): () => void {
  const stops = [
    d.on('projector-display-lost', () => {
      d.warn(DISPLAY_LOST_NOTICE, 'projector-display-lost');
      d.displaysChanged();
    }),
    d.on('slide-refused', (reason) => d.warn(refusedNotice(String(reason)), 'slide-refused')),
    d.on('video-failed', (f) => {
      if (!f || typeof f.src !== 'string') return;
      d.warn(videoFailedNotice(f.src, String(f.reason), d.videoTitle?.(f.src)), `video-failed-${f.src}`);
      d.videoFailed?.(f.src);
    }),
  ];
  return () => {
    for (const s of stops) s();
  };
}
