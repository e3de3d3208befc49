// What the Service page's state is given by the console, and the view it keeps, apart from the
// state's parts so that each part and the facade over them can name them without importing one
// another.
import type { TranslationMeta, VerseHit } from '../../bridge';
import type { LivePosition } from '../../lib/service/navigation';
import type { Prefs } from '../../lib/storage';
import type { VersesMode } from '../../lib/verseGrouping';
import type { AfterPaint } from '../../state/afterPaint';
import type { Screen } from '../screen';
import type { Dialogs, ServiceCaller } from './api';

interface Notices {
  success(text: string, options?: { duration?: number; action?: { label: string; onClick: () => void } }): unknown;
  warning(text: string, options?: { duration?: number; closeButton?: boolean }): unknown;
  error(text: string): unknown;
}

export interface ServiceDeps {
  call: ServiceCaller;
  screen: Screen;
  showVerse: (hit: VerseHit) => Promise<void>;
  prefs: Prefs;
  now: () => number;
  setStatus: (text: string) => void;
  notices: Notices;
  translations: () => TranslationMeta[];
  liveTranslation: () => string;
  versesPerSlide: () => VersesMode;
  address: (path: string) => string;
  dialogs?: Dialogs;
  log: (level: 'info' | 'warn' | 'error', message: string) => void;
  setTimer?: (fn: () => void, ms: number) => unknown;
  clearTimer?: (handle: unknown) => void;
  // When the slides of an edit are made (after the frame that shows the edit; afterPaint.ts).
  afterPaint?: AfterPaint;
}

export interface ServiceView {
  selectedId: string | null;
  live: LivePosition | null;
  // Set when the library could not be loaded: nothing is saved this run.
  notSaving: string | null;
  loaded: boolean;
}
