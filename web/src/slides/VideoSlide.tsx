import { useEffect, useRef } from 'react';
import { events } from '../state/events';
import { syncStep } from './sync';

// A video slide: a muted follower of the console's player (the room hears the console's copy).
// A still preview shows the frame at 2 s and never plays.
export function VideoSlide({ src, still }: { src: string; still: boolean }) {
  const ref = useRef<HTMLVideoElement>(null);
  useEffect(() => {
    const v = ref.current;
    if (!v) return;
    // React writes no muted attribute; the property is what keeps the follower silent.
    v.muted = true;
    v.defaultMuted = true;
    if (still) return;
    try {
      void Promise.resolve(v.play()).catch(() => undefined);
    } catch {
      // A refusal is ignored: the next sync message starts it again.
    }
    return events().on('video-sync', (msg) => {
      const step = syncStep(src, v, msg);
      if (!step) return;
      if (step.play) void Promise.resolve(v.play()).catch(() => undefined);
      if (step.pause) v.pause();
      if (step.seek !== undefined) v.currentTime = step.seek;
      if (step.rate !== undefined && v.playbackRate !== step.rate) v.playbackRate = step.rate;
    });
  }, [src, still]);
  return (
    <div className="slide slide-video" data-kind="video">
      <video
        key={src + (still ? '#still' : '')}
        ref={ref}
        src={still ? src + '#t=2' : src}
        muted
        playsInline
        controls={false}
        preload={still ? 'metadata' : 'auto'}
      />
    </div>
  );
}
