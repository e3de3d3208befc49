import { useEffect } from 'react';
import { emit, invoke } from '../bridge';
import { SlideView, checkSlide, shownSlides, useShownSlide } from '../slides';
import { describeRefusal } from '../slides/payload';
import { setAutoplayBlockedHandler, throttled } from '../slides/autoplay';
import { events } from '../state/events';
import { useLatest } from '../state/hooks';
import { IdentifyCard, identifyParams } from './IdentifyCard';
import { RenderBoundary } from '../ui/RenderBoundary';

// The output window's commands; their failures change nothing on the wall.
function command(name: 'projector_toggle_fill' | 'projector_play'): void {
  try {
    void invoke(name).catch(() => undefined);
  } catch {
    // Outside the shell: nothing to tell.
  }
}

// An identify window loads this page with the display's number: the card and nothing else.
export function OutputApp({ search = window.location.search }: { search?: string }) {
  const identify = identifyParams(search);
  if (identify) return <IdentifyCard {...identify} />;
  return (
    <RenderBoundary name="the output view" onError={logOnce} fallback={(reload) => <Redraw reload={reload} />}>
      <OutputView />
    </RenderBoundary>
  );
}

function logError(message: string): void {
  try {
    void invoke('log_event', { level: 'error', message }).catch(() => undefined);
  } catch {
    // Outside the shell there is no log.
  }
}

// The same failure drawn again and again is logged once.
let lastLogged = '';
function logOnce(message: string): void {
  if (message === lastLogged) return;
  lastLogged = message;
  logError(message);
}

// Nothing the operator did not ask for goes on the wall: the view stands black for a moment and
// is drawn afresh, which subscribes again and announces itself, so the console sends the look and
// the slide on screen again.
const REDRAW_MS = 1000;
function Redraw({ reload }: { reload: () => void }) {
  useEffect(() => {
    const t = setTimeout(reload, REDRAW_MS);
    return () => clearTimeout(t);
  }, [reload]);
  return <div className="output-view" data-testid="output-redraw" />;
}

// What the output could not show goes to the log and, once, to the console.
function tell(message: string, then: () => Promise<unknown>): void {
  logError(message);
  try {
    void then().catch(() => undefined);
  } catch {
    // Outside the shell: nothing to tell.
  }
}

function onVideoFailed(src: string, reason: string): void {
  tell(`video not played (${reason}): ${src}`, () => emit('video-failed', { src, reason }));
}

// The live slide filling the window, in the look the console sent. A slide it cannot draw leaves
// the one before it on the wall. Nothing is kept between loads: the console sends the look and
// the slide again when it hears "output-ready".
function OutputView() {
  const slide = useShownSlide();
  const look = useLatest('output-theme');

  useEffect(() => {
    let live = true;
    const store = events();
    // Each refusal once, as it comes (the shown slide is only the latest drawable one).
    const stopSlides = store.on('slide', (payload: unknown) => {
      const checked = checkSlide(payload);
      if (!checked.ok) tell(describeRefusal(payload, checked.error), () => emit('slide-refused', checked.error));
    });
    void Promise.all([shownSlides().ready(), store.store('output-theme').ready()]).then(() => {
      if (live) void emit('output-ready').catch(() => undefined);
    });
    const onKey = (e: KeyboardEvent) => {
      if (e.metaKey || e.ctrlKey || e.altKey) return;
      e.preventDefault();
      void emit('projector-key', e.key).catch(() => undefined);
    };
    const onDouble = () => command('projector_toggle_fill');
    window.addEventListener('keydown', onKey);
    window.addEventListener('dblclick', onDouble);
    setAutoplayBlockedHandler(throttled(() => command('projector_play'), 1000));
    return () => {
      live = false;
      stopSlides();
      window.removeEventListener('keydown', onKey);
      window.removeEventListener('dblclick', onDouble);
      setAutoplayBlockedHandler(null);
    };
  }, []);

  return (
    <div className="output-view">
      <SlideView slide={slide ?? null} look={(look as object | undefined) ?? null} onVideoFailed={onVideoFailed} />
    </div>
  );
}
