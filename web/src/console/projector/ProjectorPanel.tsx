import { useRef, useState } from 'react';
import type { Slide } from '../../bridge';
import { SlideView } from '../../slides';
import { useLatest } from '../../state/hooks';
import { useOutputAnswers, replayKey } from './answers';
import { storedLook } from './look';
import { useVideoSound } from './useVideoSound';

// The console's link to the output window until the Live page takes it over: the slide on
// screen (the last one broadcast) in a still 16:9 preview, the answers to the output page and
// the sound of video slides.
export function ProjectorPanel() {
  const slide = useLatest('slide') ?? null;
  const [look] = useState(storedLook);
  const [status, setStatus] = useState('');
  const onScreen = useRef<Slide | null>(null);
  onScreen.current = slide;
  useOutputAnswers({
    current: () => ({ slide: onScreen.current, look }),
    onKey: (k) => replayKey(k),
    onError: setStatus,
  });
  useVideoSound(slide, setStatus);
  return (
    <section className="w-[640px]">
      <div className="relative aspect-video w-full overflow-hidden" data-testid="projector-preview">
        <SlideView slide={slide} look={look} idleText="Nothing on screen" still />
      </div>
      {status && <p className="mt-2 text-sm text-slate-400">{status}</p>}
    </section>
  );
}
