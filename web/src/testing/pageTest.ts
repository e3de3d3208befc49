import { cleanup } from '@testing-library/react';
import { afterEach, beforeEach } from 'vitest';
import { resetEvents } from '../state/events';
import { removeBridge } from './fakeBridge';

/** Called at the top of a page's test file: each test starts with no event listeners and empty
 * local storage, and ends with the page unmounted and the fake bridge removed. A file's own
 * beforeEach registered after this call runs after the clearing. */
export function freshPageEachTest() {
  beforeEach(() => {
    resetEvents();
    localStorage.clear();
  });
  afterEach(() => {
    cleanup();
    removeBridge();
  });
}

/** The console's sound for a page test: jsdom plays no media, so the player is a silent stand-in
 * that stays paused. */
export function quietSound() {
  return {
    player: () => ({
      src: '',
      currentTime: 0,
      paused: true,
      ended: false,
      play: () => undefined,
      pause: () => undefined,
      load: () => undefined,
      removeAttribute: () => undefined,
    }),
    status: () => undefined,
    emitSync: () => undefined,
    every: () => () => undefined,
  };
}
