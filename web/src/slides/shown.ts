// The slide the wall shows: the latest "slide" the renderer can draw. One it cannot draw leaves
// the slide before it on the output, so every preview keeps that one too.
import { useSyncExternalStore } from 'react';
import type { Slide } from '../bridge';
import { events, type LatestStore } from '../state/events';
import { checkSlide } from './payload';

export function shownSlides(): LatestStore<Slide> {
  return events().kept('slide', (p) => checkSlide(p).ok);
}

// The shown slide, re-rendering at most once a frame (undefined before the first).
export function useShownSlide(): Slide | undefined {
  const store = shownSlides();
  return useSyncExternalStore(store.subscribe, store.get, store.get);
}
