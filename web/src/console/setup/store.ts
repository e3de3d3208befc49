// The setup dialog's state: open or not, the items offered and ticked, each item's run state and
// the phase of the run. A run lives as long as the dialog that started it: closing the dialog
// (allowed at any time) leaves the downloads running in the core and the chains finishing, but
// their reports no longer reach a dialog reopened afresh.
import { Store } from '../../state/store';
import {
  firstRunAction,
  runSetup,
  setupItems,
  type Clock,
  type RunState,
  type SetupBridge,
  type SetupItem,
  type SetupItemId,
} from '../../lib/setup';
import { KEYS, type Prefs } from '../../lib/storage';

type SetupPhase = 'before' | 'running' | 'after';

interface SetupView {
  open: boolean;
  items: SetupItem[];
  ticked: SetupItemId[];
  states: Partial<Record<SetupItemId, RunState>>;
  phase: SetupPhase;
}

interface SetupDeps<SongT> {
  prefs: Prefs;
  defaultModel: string;
  streaming: () => boolean;
  bridge: () => SetupBridge<SongT>;
  clock?: Clock;
}

export class SetupState<SongT = unknown> {
  readonly view = new Store<SetupView>({ open: false, items: [], ticked: [], states: {}, phase: 'before' });
  private run = 0;
  private checked = false;
  // The chains of the last run, for tests and for anyone who wants to wait for them.
  lastRun: Promise<void> = Promise.resolve();

  constructor(private readonly d: SetupDeps<SongT>) {}

  // Each opening starts afresh: the first ticks, no run states.
  open(): void {
    const items = setupItems(this.d.streaming(), this.d.defaultModel);
    this.run++;
    this.view.set({
      open: true,
      items,
      ticked: items.filter((i) => i.ticked).map((i) => i.id),
      states: {},
      phase: 'before',
    });
  }

  // Closed by any way, running or not: setup counts as done.
  close(): void {
    this.run++;
    this.d.prefs.setText(KEYS.setupDone, '1');
    this.view.update({ open: false });
  }

  toggle(id: SetupItemId, on: boolean): void {
    const v = this.view.get();
    if (v.phase !== 'before') return;
    const ticked = v.items.map((i) => i.id).filter((x) => (x === id ? on : v.ticked.includes(x)));
    this.view.update({ ticked });
  }

  start(): void {
    const v = this.view.get();
    if (v.phase !== 'before' || !v.ticked.length) return;
    const run = this.run;
    this.view.update({ phase: 'running' });
    const { done } = runSetup(
      {
        ticked: new Set(v.ticked),
        offered: v.items.map((i) => i.id),
        defaultModel: this.d.defaultModel,
        bridge: this.d.bridge(),
        clock: this.d.clock,
      },
      (id, state) => {
        if (run !== this.run) return;
        this.view.update({ states: { ...this.view.get().states, [id]: state } });
      },
    );
    this.lastRun = done.then(() => {
      if (run === this.run) this.view.update({ phase: 'after' });
    });
  }

  // Once the operator's library has loaded, at the first start only.
  libraryLoaded(songCount: number): void {
    if (this.checked) return;
    this.checked = true;
    const action = firstRunAction(this.d.prefs.getText(KEYS.setupDone) != null, songCount);
    if (action === 'mark-done') this.d.prefs.setText(KEYS.setupDone, '1');
    else if (action === 'open') this.open();
  }
}
