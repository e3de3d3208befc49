// The console's side of the output page: when the output page announces itself (a new window or
// a reload) it gets the look and the slide on screen again, and the keys pressed in the output
// window reach the console's own key handling.
import { useEffect, useRef } from 'react';
import { emit, invoke, type Slide } from '../../bridge';
import type { OutputTheme } from '../../slides';
import { events } from '../../state/events';
import { slideArgs } from '../screen';

interface OutputState {
  slide: Slide | null;
  look: OutputTheme;
}

export interface OutputAnswerHandlers {
  // Read when the output page asks, so speech-rate state is never copied into React.
  current: () => OutputState;
  onReady?: () => void;
  onKey?: (key: string) => void;
  onError?: (message: string) => void;
}

// The answer to "output-ready": the look, then the slide on screen sent again. It is marked as a
// replay, so a service recording does not get a second entry for a slide it already has.
async function answerOutputReady(state: OutputState): Promise<void> {
  await emit('output-theme', state.look as unknown as Record<string, unknown>);
  const s = state.slide;
  if (s) await invoke('show_slide', { ...slideArgs(s), replay: true });
}

export function useOutputAnswers(handlers: OutputAnswerHandlers): void {
  const h = useRef(handlers);
  h.current = handlers;
  useEffect(() => {
    const store = events();
    const offReady = store.on('output-ready', () => {
      h.current.onReady?.();
      answerOutputReady(h.current.current()).catch((e: unknown) => h.current.onError?.(String(e)));
    });
    const offKey = store.on('projector-key', (key) => {
      if (typeof key === 'string') h.current.onKey?.(key);
    });
    return () => {
      offReady();
      offKey();
    };
  }, []);
}

// Feeds a key from the output window to the console's key handler as if pressed there.
export function replayKey(key: string, target: EventTarget = window): void {
  target.dispatchEvent(new KeyboardEvent('keydown', { key, bubbles: true, cancelable: true }));
}
