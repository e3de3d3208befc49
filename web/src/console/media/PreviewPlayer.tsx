// The preview on this computer only: a media file, or a video-service result through the core's
// stream addresses. Separate audio follows the video; sound starts off, as this computer's sound
// may be going to the room.
import { useEffect, useRef, useState } from 'react';
import { Loader2, Volume2, VolumeX } from 'lucide-react';
import { assetUrl } from '../../bridge';
import { choosePreview, reasonOf, type PreviewSource } from '../../lib/media';
import { call } from './api';

export type PreviewTarget =
  | { kind: 'file'; path: string; audio: boolean; title: string; sub: string; itemId: string }
  | { kind: 'youtube'; id: string; title: string; sub: string };

const DRIFT_S = 0.25;

// `fileFailed`: a media file that would not play (it may be gone).
export function PreviewPlayer({ target, fileFailed }: { target: PreviewTarget; fileFailed?: () => void }) {
  const [source, setSource] = useState<PreviewSource | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [sound, setSound] = useState(false);
  const usingFallback = useRef(false);
  const video = useRef<HTMLVideoElement>(null);
  const audio = useRef<HTMLAudioElement>(null);
  const soundOn = useRef(sound);
  soundOn.current = sound;

  useEffect(() => {
    let live = true;
    usingFallback.current = false;
    setSource(null);
    setError(null);
    if (target.kind === 'file') {
      setSource({ src: assetUrl(target.path), audio: null, fallback: null });
    } else {
      call('youtube_preview_url', { videoId: target.id })
        .then((p) => {
          if (!live) return;
          const chosen = choosePreview(p, navigator.userAgent);
          if ('error' in chosen) setError(chosen.error);
          else setSource(chosen);
        })
        .catch((e: unknown) => live && setError(reasonOf(e)));
    }
    return () => {
      live = false;
      // The elements shown now: they appear only once the address has come back.
      // eslint-disable-next-line react-hooks/exhaustive-deps -- read at cleanup on purpose
      video.current?.pause();
      // eslint-disable-next-line react-hooks/exhaustive-deps -- read at cleanup on purpose
      audio.current?.pause();
    };
  }, [target]);

  // Separate audio follows the video.
  useEffect(() => {
    const v = video.current;
    const a = audio.current;
    if (!v || !a || !source?.audio) return;
    const align = () => {
      if (Math.abs(a.currentTime - v.currentTime) > DRIFT_S) a.currentTime = v.currentTime;
    };
    const onPlaying = () => {
      align();
      if (soundOn.current) void a.play().catch(() => undefined);
    };
    const onStop = () => a.pause();
    const onSeeked = () => {
      a.currentTime = v.currentTime;
    };
    const onRate = () => {
      a.playbackRate = v.playbackRate;
    };
    v.addEventListener('playing', onPlaying);
    v.addEventListener('pause', onStop);
    v.addEventListener('waiting', onStop);
    v.addEventListener('seeked', onSeeked);
    v.addEventListener('ratechange', onRate);
    const check = setInterval(() => {
      if (soundOn.current && !v.paused) {
        align();
        if (a.paused) void a.play().catch(() => undefined);
      }
    }, 1000);
    return () => {
      v.removeEventListener('playing', onPlaying);
      v.removeEventListener('pause', onStop);
      v.removeEventListener('waiting', onStop);
      v.removeEventListener('seeked', onSeeked);
      v.removeEventListener('ratechange', onRate);
      clearInterval(check);
      a.pause();
    };
  }, [source]);

  const onVideoError = () => {
    if (target.kind === 'file') fileFailed?.();
    const s = source;
    if (!s || s.audio || usingFallback.current || !s.fallback) return;
    usingFallback.current = true;
    setSource({ src: s.fallback.video, audio: s.fallback.audio, fallback: null });
  };

  const toggleSound = () => {
    const on = !sound;
    setSound(on);
    const v = video.current;
    const a = audio.current;
    if (source?.audio && v && a) {
      if (on) {
        a.currentTime = v.currentTime;
        if (!v.paused) void a.play().catch(() => undefined);
      } else a.pause();
    } else if (v) v.muted = !on;
  };

  if (!source)
    return (
      <div
        className="flex aspect-video items-center justify-center rounded-md bg-black text-sm text-white/80"
        data-testid="preview-wait"
      >
        {error ? (
          <span data-testid="preview-error">Could not load the preview: {error}</span>
        ) : (
          <span className="flex items-center gap-2">
            <Loader2 size={16} className="animate-spin" /> Loading the preview…
          </span>
        )}
      </div>
    );
  return (
    <div className="flex flex-col gap-2">
      <div className="relative aspect-video overflow-hidden rounded-md bg-black">
        <video
          ref={video}
          key={source.src}
          src={source.src}
          data-testid="preview-video"
          data-separate-audio={source.audio ? 'yes' : 'no'}
          className="h-full w-full"
          controls
          autoPlay
          muted
          playsInline
          onError={onVideoError}
        />
        {target.kind === 'file' && target.audio && (
          <span className="pointer-events-none absolute inset-x-0 top-1/3 text-center text-lg text-white/80">
            Audio
          </span>
        )}
        {source.audio && <audio ref={audio} src={source.audio} preload="auto" data-testid="preview-audio" />}
      </div>
      <div className="flex items-center gap-3 text-xs text-muted-foreground">
        <button
          className="flex items-center gap-1 rounded-md bg-secondary px-2.5 py-1 text-foreground"
          data-testid="preview-sound"
          onClick={toggleSound}
        >
          {sound ? <Volume2 size={14} /> : <VolumeX size={14} />} {sound ? 'Sound on' : 'Sound off'}
        </button>
        <span>Sound starts off: this computer's sound may be going to the room.</span>
      </div>
    </div>
  );
}
