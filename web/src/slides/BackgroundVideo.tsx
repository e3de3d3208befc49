import { useEffect, useRef } from 'react';
import { BackgroundLoop } from './loop';

// The two players of a looping background; a new source builds a fresh pair.
export function BackgroundVideo({ src }: { src: string }) {
  return <LoopPair key={src} src={src} />;
}

function LoopPair({ src }: { src: string }) {
  const a = useRef<HTMLVideoElement>(null);
  const b = useRef<HTMLVideoElement>(null);
  useEffect(() => {
    if (!a.current || !b.current) return;
    for (const v of [a.current, b.current]) {
      v.muted = true;
      v.defaultMuted = true;
    }
    const loop = new BackgroundLoop([a.current, b.current]);
    loop.start();
    const onPlay = () => loop.replay();
    window.addEventListener('orvane-play', onPlay);
    return () => {
      window.removeEventListener('orvane-play', onPlay);
      loop.stop();
    };
  }, []);
  const player = (ref: React.RefObject<HTMLVideoElement | null>, which: string) => (
    <video
      ref={ref}
      className="slide-bg-video"
      data-player={which}
      src={src}
      muted
      playsInline
      preload="auto"
      disablePictureInPicture
      controls={false}
    />
  );
  return (
    <div className="slide-bg-loop">
      {player(a, 'a')}
      {player(b, 'b')}
    </div>
  );
}
