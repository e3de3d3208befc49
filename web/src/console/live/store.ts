// The Live page's state: the engine (its queue and transcript change at speech rate, in place)
// and the translation it looks verses up in. The engine's changes ask for a coalesced re-render
// (at most about eight a second); the page's components read the engine after it.
import { RenderScheduler } from '../../lib/rerender';
import { groupHits } from '../../lib/verseGrouping';
import type { TranslationMeta } from '../../bridge';
import { Store } from '../../state/store';
import type { Screen } from '../screen';
import type { Preferences } from '../context';
import { LiveEngine, isStreamingModel, type LiveCaller } from './engine';
import { FIRE_TICK_MS } from './queue';
import { noNotes, noQuotes, noRecording, noVoice, type NotesHooks, type RecordingHooks } from './hooks';
import { describeError, log } from '../notices';
import { VoiceControl, type VoiceTarget } from '../../lib/voice';
import {
  DEFAULT_EMBED_MODEL,
  DEFAULT_MODEL_HOST,
  EmbedClient,
  NOT_LOADED_TEXT,
  QuoteMatcher,
  type WorkerLike,
} from '../../lib/quotes';
import { KEYS, type Prefs } from '../../lib/storage';
import workerUrl from './embed-worker.ts?worker&url';
import type { SetStatus } from '../status';

type Probe = (stage: string, label: string, t: number, detail?: string) => void;
declare global {
  interface Window {
    // Set by the benchmark to time the live road inside the page.
    __orvaneProbe?: Probe;
  }
}

function probe(stage: string, label: string, detail?: string) {
  const p = typeof window !== 'undefined' ? window.__orvaneProbe : undefined;
  if (p) p(stage, label, performance.now(), detail);
}

interface LiveStateDeps {
  call: LiveCaller;
  now: () => number;
  screen: Screen;
  translations: () => TranslationMeta[];
  preferences: () => Preferences;
  model: () => string;
  setStatus: SetStatus;
  notes?: NotesHooks;
  recording?: RecordingHooks;
  recordingRuns?: () => boolean;
  prefs: Prefs;
}

// The model host and repository id the worker takes its model from.
function embedSettings(p: Prefs): { host: string; model: string } {
  return {
    host: p.getText(KEYS.modelHost) || DEFAULT_MODEL_HOST,
    model: p.getText(KEYS.embedModel) || DEFAULT_EMBED_MODEL,
  };
}

function pageWorker(p: Prefs): WorkerLike {
  const { host, model } = embedSettings(p);
  const hash = new URLSearchParams({ host, model }).toString();
  return new Worker(`${workerUrl}#${hash}`, { type: 'module', name: 'embed-worker' }) as unknown as WorkerLike;
}

export class LiveState {
  readonly engine: LiveEngine;
  readonly tickMs = FIRE_TICK_MS;
  // Bumped once per coalesced render request of the engine.
  readonly version = new Store(0);
  readonly translation = new Store('kjv');
  readonly voice: VoiceControl;
  readonly quotes: QuoteMatcher;
  // The quotation status the Settings page shows after " · quote matching: ".
  readonly quoteStatus = new Store(NOT_LOADED_TEXT);
  private readonly scheduler = new RenderScheduler();

  constructor(d: LiveStateDeps) {
    this.scheduler.subscribe(() => {
      probe('render', '');
      this.version.set(this.version.get() + 1);
    });
    this.engine = new LiveEngine({
      call: d.call,
      screen: d.screen,
      now: d.now,
      translations: d.translations,
      liveTranslation: () => this.translation.get(),
      labelPref: () => d.preferences().translationLabel,
      versesPerSlide: () => d.preferences().versesPerSlide,
      groupHits,
      streaming: () => isStreamingModel(d.model()),
      setStatus: d.setStatus,
      requestRender: this.scheduler.request,
      devLog: (m, e) => console.warn(m, e),
      failed: (e) => log('error', `unhandled: ${describeError(e)}`),
      voice: noVoice,
      notes: d.notes ?? noNotes,
      recording: d.recording ?? noRecording,
      quotes: noQuotes,
      recordingRuns: d.recordingRuns ?? (() => false),
      later: (fn, ms) => {
        const h = setTimeout(fn, ms);
        return () => clearTimeout(h);
      },
      probe: (stage, label, detail) => probe(stage, label, detail),
    });
    const e = this.engine;
    const sc = d.screen;
    const target = voiceTarget(e, sc);
    this.voice = new VoiceControl({
      call: d.call,
      now: d.now,
      target,
      translations: d.translations,
      liveTranslation: () => this.translation.get(),
      // The Live page's translation list shows the switch: it reads this store.
      setLiveTranslation: (id) => this.translation.set(id),
      versesPerSlide: () => d.preferences().versesPerSlide,
      groupHits,
      setStatus: d.setStatus,
      devLog: (m, err) => console.warn(m, err),
    });
    const client = new EmbedClient(() => pageWorker(d.prefs), {
      setTimeout: (fn, ms) => setTimeout(fn, ms),
      clearTimeout: (h) => clearTimeout(h as ReturnType<typeof setTimeout>),
    });
    this.quotes = new QuoteMatcher({
      fetch: (path) => fetch(new URL(path, location.href).href),
      model: () => embedSettings(d.prefs).model,
      embed: (text) => client.embedText(text),
      call: d.call,
      liveTranslation: () => this.translation.get(),
      onScreen: () => ({ slideKind: sc.slide?.kind ?? null, follow: e.follow, verse: e.verse }),
      queue: (hit, line) => e.queueQuote(hit, line),
      setStatus: (text) => this.quoteStatus.set(text),
      log: (m) => log('warn', m),
    });
    e.connect({ voice: this.voice, quotes: this.quotes });
  }

  request = (): void => this.scheduler.request();
}

// What voice commands act on: the Live engine's verse and follow, and the screen.
export function voiceTarget(e: LiveEngine, sc: Screen): VoiceTarget {
  return {
    hold: () => sc.hold,
    verse: () => e.verse,
    verseAt: () => e.verseAt,
    slideKind: () => sc.slide?.kind ?? null,
    follow: () => e.follow,
    setFollow: (f) => e.setFollow(f),
    setWakeTakeDownSeg: (seg) => e.setWakeTakeDownSeg(seg),
    forgetTakenDown: (label) => e.takenDown.delete(label),
    showHit: (hit, trigger) => e.showHit(hit, trigger),
    showWhenFound: (answer, trigger, accept) => e.showWhenFound(answer, trigger, accept),
    showFollowSlide: (idx) => e.showFollowSlide(idx),
    takeDown: () => sc.takeDown(),
    clearScreen: () => sc.clearScreen(),
    toggleScreen: (kind) => sc.toggleScreen(kind),
    jumpTo: (c, v) => e.jumpTo(c, v),
    nextVerse: () => e.nextVerse(),
    previousVerse: () => e.previousVerse(),
  };
}
