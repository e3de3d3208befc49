import { useEffect, useRef, useState, type ReactNode, type SyntheticEvent } from 'react';
import { events } from '../state/events';
import { mediaErrorReason } from '../lib/outputProblems';
import { STALL_CHECK_MS, freshStall, stallStep } from '../lib/videoStall';
import { syncStep } from './sync';

const NO_FILE = 'the slide names no video file';

interface VideoSlideProps {
  src: string;
  still: boolean;
  // Drawn instead of the player once the file cannot be played (a black box would say nothing).
  failed: ReactNode;
  // Told once per slide why its file cannot be played.
  onFailed?: (reason: string) => void;
}

// A video slide (keyed by its source): a muted follower of the console's player (the room hears the console's copy).
// A still preview shows the frame at 2 s and never plays. A player that stalls inside the media
// engine is replaced by a new one for the same file, started where the old one stood; a file the
// engine cannot play (missing, damaged, not a video) gives way to `failed`.
export function VideoSlide({ src, still, failed, onFailed }: VideoSlideProps) {
  const ref = useRef<HTMLVideoElement>(null);
  const [player, setPlayer] = useState(0);
  // The file could not be played (the slide's own: each source is a view of its own, keyed by it).
  // A slide that names no file has none to play: a player given no source never loads and never
  // fails, and would stand black on the wall.
  const named = src.trim() !== '';
  const [broken, setBroken] = useState(!named);
  // Told at once: a second error can come before the view has been drawn again.
  const told = useRef(false);
  useEffect(() => {
    if (named || told.current) return;
    told.current = true;
    onFailed?.(NO_FILE);
  }, [named, onFailed]);
  const resumeAt = useRef(0);
  const stall = useRef(freshStall());
  // A new slide starts with a clean count (its key differs whatever the player number is).
  useEffect(() => {
    stall.current = freshStall();
    resumeAt.current = 0;
  }, [src, still]);
  useEffect(() => {
    const v = ref.current;
    if (!v) return;
    // React writes no muted attribute; the property is what keeps the follower silent.
    v.muted = true;
    v.defaultMuted = true;
    if (still) return;
    if (resumeAt.current > 0) v.currentTime = resumeAt.current;
    try {
      void Promise.resolve(v.play()).catch(() => undefined);
    } catch {
      // A refusal is ignored: the next sync message starts it again.
    }
    const checks = setInterval(() => {
      const r = stallStep(stall.current, {
        paused: v.paused,
        ended: v.ended,
        currentTime: v.currentTime,
        shown: document.visibilityState === 'visible',
      });
      stall.current = r.state;
      if (!r.restart) return;
      resumeAt.current = v.currentTime;
      setPlayer((n) => n + 1);
    }, STALL_CHECK_MS);
    const stopSync = events().on('video-sync', (msg) => {
      const step = syncStep(src, v, msg);
      if (!step) return;
      if (step.play) void Promise.resolve(v.play()).catch(() => undefined);
      if (step.pause) v.pause();
      if (step.seek !== undefined) v.currentTime = step.seek;
      if (step.rate !== undefined && v.playbackRate !== step.rate) v.playbackRate = step.rate;
    });
    return () => {
      clearInterval(checks);
      stopSync();
    };
    // A broken file's player is gone (its checks and sync with it).
  }, [src, still, player, broken]);
  const onError = (e: SyntheticEvent<HTMLVideoElement>) => {
    if (told.current) return;
    told.current = true;
    setBroken(true);
    onFailed?.(mediaErrorReason(e.currentTarget.error?.code));
  };
  if (broken) return failed;
  return (
    <div className="slide slide-video" data-kind="video">
      <video
        key={src + (still ? '#still' : '') + '#' + player}
        ref={ref}
        src={still ? src + '#t=2' : src}
        muted
        playsInline
        controls={false}
        preload={still ? 'metadata' : 'auto'}
        onError={onError}
      />
    </div>
  );
}
