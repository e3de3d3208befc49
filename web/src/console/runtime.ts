// The console's state that changes at speech rate, outside React: the live engine, the health
// record, the fire timer and the coalesced re-render. The root component makes one, wires the
// core's events into it and re-renders when it asks; every handler reads the latest state
// through it, never from values captured when the handler was installed.
import { invoke, type CommandName, type Slide, type TranslationMeta } from '../bridge';
import { events } from '../state/events';
import { healthAtStart, initialHealth, onSttHealth, type Health } from '../lib/health';
import { RenderScheduler } from '../lib/rerender';
import { KEYS, prefs as pagePrefs, type LabelPref, type Prefs } from '../lib/storage';
import {
  FIRE_TICK_MS,
  LiveEngine,
  isStreamingModel,
  noNotes,
  noQuotes,
  noRecording,
  noVoice,
  type LiveCaller,
  type ServiceNavigation,
} from './live/engine';
import { groupHits, versesPerSlideMode } from '../lib/verseGrouping';
import { describeError as describe, log, notify } from './notices';

type Loose = (cmd: string, args?: Record<string, unknown>) => Promise<unknown>;
// Commands that the table may not have yet (the projector's) go by name.
export const callByName: Loose = (cmd, args = {}) => invoke(cmd as CommandName, args as never);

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

export class ConsoleRuntime {
  readonly scheduler = new RenderScheduler();
  readonly engine: LiveEngine;
  health: Health = initialHealth;
  listening = false;
  model: string;
  translations: TranslationMeta[] = [];
  liveTranslation = 'kjv';
  status = '';
  serviceNav: ServiceNavigation | null = null;
  private version = 0;
  private readonly readers = new Set<() => void>();
  private stops: (() => void)[] = [];

  constructor(
    readonly prefs: Prefs = pagePrefs,
    readonly now: () => number = Date.now,
    call: Loose = callByName,
  ) {
    this.model = prefs.getText(KEYS.model) || defaultModelHere();
    this.scheduler.subscribe(() => {
      this.version++;
      probe('render', '');
      for (const r of Array.from(this.readers)) r();
    });
    this.engine = new LiveEngine({
      call: call as LiveCaller,
      now,
      translations: () => this.translations,
      liveTranslation: () => this.liveTranslation,
      labelPref: () => this.prefs.getChoice<LabelPref>(KEYS.translationLabel, ['abbrev', 'name'], 'abbrev'),
      versesPerSlide: () => versesPerSlideMode(this.prefs.getText(KEYS.versesPerSlide)),
      groupHits,
      streaming: () => isStreamingModel(this.model),
      setStatus: (s) => this.setStatus(s),
      requestRender: this.scheduler.request,
      devLog: (m, e) => console.warn(m, e),
      errorNotice: (t) => notify.error(t),
      failed: (e) => log('error', `unhandled: ${describe(e)}`),
      slideChanged: (slide) => this.prefs.setJson(KEYS.lastSlide, { slide, at: this.now() }),
      serviceNavigation: () => this.serviceNav,
      voice: noVoice,
      notes: noNotes,
      recording: noRecording,
      quotes: noQuotes,
      recordingRuns: () => false,
      probe: (stage, label, detail) => probe(stage, label, detail),
    });
  }

  // React reads through these (useSyncExternalStore).
  subscribe = (reader: () => void) => {
    this.readers.add(reader);
    return () => {
      this.readers.delete(reader);
    };
  };
  snapshot = () => this.version;
  request = () => this.scheduler.request();

  setStatus(text: string) {
    this.status = text;
    this.request();
  }

  // The core's events and the fire timer, for the life of the console.
  start(): () => void {
    const ev = events();
    const on = ev.on.bind(ev);
    this.stops = [
      on('transcript', (t) => this.engine.onFinal(t)),
      on('transcript-partial', (t) => void this.engine.onPartial(t)),
      on('stt-health', (h) => {
        this.health = onSttHealth(this.health, h, this.now());
        this.request();
      }),
      on('stt-alive', () => {
        this.health = { ...this.health, aliveAt: this.now() };
        this.request();
      }),
      on('listen-status', (text) => {
        this.setStatus(text);
        log('info', `listen: ${text}`);
      }),
    ];
    const timer = setInterval(() => this.engine.tick(), FIRE_TICK_MS);
    const second = setInterval(() => {
      if (this.listening) this.request();
    }, 1000);
    return () => {
      for (const s of this.stops) s();
      clearInterval(timer);
      clearInterval(second);
    };
  }

  listeningStarted() {
    this.listening = true;
    this.health = healthAtStart(this.now());
    this.request();
  }

  listeningStopped() {
    this.listening = false;
    this.request();
  }
}

export function slideArgs(s: Slide) {
  return { kind: s.kind, title: s.title, body: s.body, sub: s.sub };
}

export function defaultModelHere(): string {
  return typeof navigator !== 'undefined' && /mac/i.test(navigator.userAgent) ? 'small.en' : 'base.en';
}
