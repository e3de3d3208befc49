import { useEffect, useRef } from 'react';
import { BackgroundLoop, FADE_MS, coverSource, type LoopFader, type LoopPlayer } from './loop';

// The two players of a looping background; a new source builds a fresh pair.
export function BackgroundVideo({ src }: { src: string }) {
  return <LoopPair key={src} src={src} />;
}

// Canvases kept in memory, not on the GPU: without compositing the page is painted in memory,
// where this bitmap is copied for every frame of the fade.
const CPU: CanvasRenderingContext2DSettings = { willReadFrequently: true };

// The seam's fade drawn into a canvas over both players: the incoming player's frames, at the
// alpha the fade has reached, once per animation frame.
function canvasFader(canvas: HTMLCanvasElement): LoopFader {
  let frame = 0;
  const end = () => {
    if (frame) cancelAnimationFrame(frame);
    frame = 0;
    canvas.width = 0;
    canvas.height = 0;
    delete canvas.dataset.player;
  };
  return {
    begin(p: LoopPlayer) {
      end();
      const video = p as unknown as HTMLVideoElement;
      const ctx = typeof requestAnimationFrame === 'function' ? canvas.getContext('2d', CPU) : null;
      // One canvas pixel for each pixel of the screen, so that painting it is a copy.
      const dpr = window.devicePixelRatio || 1;
      const width = Math.round(canvas.clientWidth * dpr);
      const height = Math.round(canvas.clientHeight * dpr);
      if (!ctx || !(width > 0) || !(height > 0)) return false;
      canvas.width = width;
      canvas.height = height;
      canvas.dataset.player = video.dataset?.player ?? '';
      // The context's alpha is the one the picture is drawn at, 0 while nothing is drawn.
      ctx.globalAlpha = 0;
      let t0 = -1;
      const draw = (now: number) => {
        if (t0 < 0) t0 = now;
        ctx.clearRect(0, 0, width, height);
        // Until its first frame the player has nothing to draw, as a faded player would show.
        const ready = video.readyState >= 2 && video.videoWidth > 0 && video.videoHeight > 0;
        ctx.globalAlpha = ready ? Math.min(1, (now - t0) / FADE_MS) : 0;
        if (ctx.globalAlpha > 0) {
          const [sx, sy, sw, sh] = coverSource(video.videoWidth, video.videoHeight, width, height);
          ctx.drawImage(video, sx, sy, sw, sh, 0, 0, width, height);
        }
        frame = requestAnimationFrame(draw);
      };
      frame = requestAnimationFrame(draw);
      return true;
    },
    end,
  };
}

function LoopPair({ src }: { src: string }) {
  const a = useRef<HTMLVideoElement>(null);
  const b = useRef<HTMLVideoElement>(null);
  const fade = useRef<HTMLCanvasElement>(null);
  useEffect(() => {
    if (!a.current || !b.current) return;
    for (const v of [a.current, b.current]) {
      v.muted = true;
      v.defaultMuted = true;
    }
    const loop = new BackgroundLoop([a.current, b.current], undefined, fade.current && canvasFader(fade.current));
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
      <canvas ref={fade} className="slide-bg-fade" aria-hidden="true" width={0} height={0} />
    </div>
  );
}
