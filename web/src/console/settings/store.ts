// The Settings page's state, kept for the console's whole life (the model line follows downloads
// while another page is shown): which engines the core has, the model status line, the online
// key block, the audio input and the quote matching status another part of the console reports.
import type { ModelProgress } from '../../bridge';
import { Store, useStore } from '../../state/store';
import { keyBlock, progressStatus, readyFor, readyStatus } from '../../lib/modelStatus';
import { ownEvent } from '../../lib/setup';
import { KEYS, type Prefs } from '../../lib/storage';
import type { SettingsApi } from './api';

interface SettingsView {
  engines: { nemotron: boolean };
  // The model status text; empty shows what Load would do.
  status: string;
  // The model whose download events the line shows: the chosen one, or the one last asked for.
  followed: string;
  keyStored: boolean;
  replacing: boolean;
  // The audio input for the next Listen; empty is the system default. Not kept across restarts.
  device: string;
  // Whether the core found the media converter (recordings are then compressed to audio.m4a).
  converter: boolean;
  // Reported by quote matching through setQuoteStatus; shown after the model line.
  quoteStatus: string;
}

interface SettingsDeps {
  api: SettingsApi;
  prefs: Prefs;
  model: () => string;
  setModel: (id: string) => void;
  log: (level: 'info' | 'warn' | 'error', message: string) => void;
  notice: { success: (t: string) => void; error: (t: string) => void };
}

const QUOTE_STATUS_UNKNOWN = 'not loaded';

export class SettingsState {
  readonly view: Store<SettingsView>;
  readonly api: SettingsApi;
  // Models reported ready in this run.
  private readonly ready = new Set<string>();

  constructor(private readonly d: SettingsDeps) {
    this.api = d.api;
    this.view = new Store<SettingsView>({
      engines: { nemotron: true },
      status: '',
      followed: d.model(),
      keyStored: false,
      replacing: false,
      device: '',
      converter: false,
      quoteStatus: QUOTE_STATUS_UNKNOWN,
    });
  }

  // Subscribes the model events (through `on`) and asks the core what it has; returns the stop.
  start(on: {
    progress: (cb: (p: ModelProgress) => void) => () => void;
    ready: (cb: (id: string) => void) => () => void;
  }): () => void {
    const stops = [on.progress((p) => this.onProgress(p)), on.ready((id) => this.onReady(id))];
    this.d.api
      .mediaTools()
      .then((t) => this.view.update({ converter: !!t?.ffmpeg }))
      .catch(() => undefined);
    return () => stops.forEach((s) => s());
  }

  setEngines(engines: Record<string, boolean>): void {
    this.view.update({ engines: { nemotron: engines.nemotron !== false } });
  }

  // --- the model ----------------------------------------------------------------------------------

  // A new model empties the status, except when the model chosen is the one just reported ready
  // (the setup chooses a model once its download ends).
  chooseModel(id: string): void {
    this.d.prefs.setText(KEYS.model, id);
    this.d.setModel(id);
    const ready = this.view.get().status === readyStatus(id);
    this.view.update({ status: ready ? readyStatus(id) : '', followed: id });
  }

  // The setup dialog waits for a download: the line shows that one from now on.
  follow(model: string): void {
    this.view.update({ followed: model });
  }

  load(): void {
    const model = this.d.model();
    this.view.update({ status: 'downloading…', followed: model });
    this.d.api.ensureModel(model).catch((e: unknown) => {
      this.view.update({ status: `error: ${String(e) || 'download failed'}` });
      this.d.log('error', `model: error: ${String(e)}`);
    });
  }

  onProgress(p: ModelProgress): void {
    if (!ownEvent(p, this.view.get().followed)) return;
    const s = progressStatus(p);
    if (!s) return;
    this.view.update({ status: s.text });
    if (s.error) this.d.log('error', `model: ${s.text}`);
  }

  onReady(id: string): void {
    this.ready.add(id);
    if (!readyFor(id, this.view.get().followed)) return;
    // A backup model the setup fetched after the chosen one was ready: the line goes back to the
    // model that listening will use.
    const chosen = this.d.model();
    if (id !== chosen && this.ready.has(chosen)) this.view.update({ status: readyStatus(chosen), followed: chosen });
    else this.view.update({ status: readyStatus(id) });
  }

  setQuoteStatus(text: string): void {
    this.view.update({ quoteStatus: text });
  }

  // --- the online key -----------------------------------------------------------------------------

  setKeyStored(stored: boolean): void {
    this.view.update({ keyStored: stored });
  }

  keyBlock() {
    const v = this.view.get();
    return keyBlock(v.keyStored, v.replacing);
  }

  replaceKey(): void {
    this.view.update({ replacing: true });
  }

  cancelReplace(): void {
    this.view.update({ replacing: false });
  }

  // True when stored (the caller then empties the field); a failure leaves the entry as it is.
  async saveKey(text: string): Promise<boolean> {
    try {
      await this.d.api.setKey(text);
    } catch (e) {
      this.d.notice.error(String(e));
      return false;
    }
    this.view.update({ keyStored: true, replacing: false });
    this.d.notice.success('Deepgram key saved on this computer.');
    return true;
  }

  async removeKey(): Promise<void> {
    try {
      await this.d.api.setKey('');
    } catch (e) {
      this.d.notice.error(String(e));
      return;
    }
    this.view.update({ keyStored: false, replacing: false });
    this.d.notice.success('Deepgram key removed.');
  }

  // --- the audio input ----------------------------------------------------------------------------

  setDevice(name: string): void {
    this.view.update({ device: name });
  }

  // What start_listening gets: null for the system default.
  deviceForListening(): string | null {
    return this.view.get().device || null;
  }
}

export const useSettings = <S>(s: SettingsState, select: (v: SettingsView) => S): S => useStore(s.view, select);
