import { SlideView, useShownSlide } from '../slides';
import { useStore } from '../state/store';
import { useConsole } from '../console/context';

const SCALE_MIN = 0.6;
const SCALE_MAX = 2.2;

export function nextScale(scale: number, step: number): number {
  return Math.min(SCALE_MAX, Math.max(SCALE_MIN, Math.round((scale + step) * 10) / 10));
}

const small = 'rounded px-1.5 hover:text-foreground';

// The slide on screen in a 16:9 frame with its LIVE badge, the saved look's text scale beside it,
// and while a video is on screen the controls of the console's player (the one the room hears).
export function Preview() {
  const c = useConsole();
  const slide = useStore(c.screen.view, (v) => v.slide);
  // What the output window was last sent (every show of this console is broadcast too), so the
  // preview matches the wall whoever put the slide there.
  const broadcast = useShownSlide();
  // The wall's look (a live service item's own background included); the buttons change the saved one.
  const look = useStore(c.look.state, (s) => s.effective);
  const scale = typeof look.textScale === 'number' ? look.textScale : 1;
  const change = (step: number) =>
    c.setLook({ ...c.look.saved(), textScale: nextScale(c.look.saved().textScale, step) });
  const onScreen = broadcast ?? slide;
  // The player follows the screen's slide; its controls show while that is a video.
  const video = slide?.kind === 'video';
  return (
    <div className="flex flex-col gap-1.5">
      <div
        className="relative aspect-video overflow-hidden rounded-lg border border-border bg-[#07090e]"
        data-testid="projector-preview"
      >
        <SlideView slide={onScreen} look={look} idleText="Nothing on screen" still />
        <span className="absolute left-2 top-2 rounded bg-live px-1.5 text-[10px] font-bold text-live-foreground">
          LIVE
        </span>
      </div>
      <div className="flex items-center justify-end gap-2 text-xs text-muted-foreground">
        {video && (
          <div className="mr-auto flex gap-1" data-testid="video-controls">
            <button className={small} data-testid="video-play" onClick={() => void c.sound.resume()}>
              Play
            </button>
            <button className={small} data-testid="video-pause" onClick={() => c.sound.pause()}>
              Pause
            </button>
            <button className={small} data-testid="video-restart" onClick={() => void c.sound.restart()}>
              Restart
            </button>
          </div>
        )}
        <button data-testid="text-smaller" onClick={() => change(-0.1)}>
          Smaller text
        </button>
        <span>{Math.round(scale * 100)}%</span>
        <button data-testid="text-bigger" onClick={() => change(0.1)}>
          Bigger text
        </button>
      </div>
    </div>
  );
}
