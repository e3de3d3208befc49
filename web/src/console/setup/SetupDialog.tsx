import { Dialog } from 'radix-ui';
import { Check, LoaderCircle, X } from 'lucide-react';
import type { RunState } from '../../lib/setup';
import { useStore } from '../../state/store';
import { ModalFrame } from '../dialogs';
import { useConsole } from '../context';
import { button, primary } from '../../ui/classes';
import { setupStore } from './use';

// The first-run setup: what to download now. It can always be closed, also while it runs: the
// downloads go on in the core and the Settings page's model line keeps showing their progress.
export function SetupDialog() {
  const s = useConsole().store(setupStore);
  const v = useStore(s.view, (x) => x);
  const running = v.phase === 'running';
  return (
    <ModalFrame
      open={v.open}
      onClose={() => s.close()}
      className="fixed left-1/2 top-1/2 z-50 w-[36rem] -translate-x-1/2 -translate-y-1/2 rounded-lg border border-border bg-popover p-5 text-popover-foreground"
      data-testid="setup-dialog"
      data-phase={v.phase}
    >
      <Dialog.Title className="mb-1 text-lg font-semibold">Set up Orvane</Dialog.Title>
      <Dialog.Description className="mb-4 text-sm text-muted-foreground">
        Choose what to download now. Each is optional, and you can run this again from Settings.
      </Dialog.Description>
      <ul className="flex flex-col gap-3">
        {v.items.map((item) => {
          const state = v.states[item.id] ?? { state: 'none' };
          return (
            <li
              key={item.id}
              className="flex items-start gap-3"
              data-testid={`setup-${item.id}`}
              data-state={state.state}
            >
              <input
                type="checkbox"
                id={`setup-tick-${item.id}`}
                className="mt-1 accent-primary"
                checked={v.ticked.includes(item.id)}
                disabled={v.phase !== 'before'}
                onChange={(e) => s.toggle(item.id, e.target.checked)}
                data-testid={`setup-tick-${item.id}`}
              />
              <label htmlFor={`setup-tick-${item.id}`} className="min-w-0 flex-1">
                <div className="text-sm font-medium">{item.label}</div>
                <div className="text-xs text-muted-foreground">{item.detail}</div>
                {'note' in state && state.note && (
                  <div
                    className={`text-xs ${state.state === 'failed' ? 'text-destructive' : 'text-muted-foreground'}`}
                    data-testid={`setup-note-${item.id}`}
                  >
                    {state.note}
                  </div>
                )}
              </label>
              <StateMark state={state} />
            </li>
          );
        })}
      </ul>
      <div className="mt-5 flex items-center justify-end gap-2">
        {running && (
          <span className="mr-auto text-xs text-muted-foreground">
            You can close this: the downloads go on, and Settings shows the model’s progress.
          </span>
        )}
        {v.phase === 'after' ? (
          <button className={primary} onClick={() => s.close()} data-testid="setup-done">
            Done
          </button>
        ) : (
          <>
            <button className={button} onClick={() => s.close()} data-testid="setup-skip">
              {running ? 'Close' : 'Skip'}
            </button>
            <button
              className={`${primary} flex items-center gap-1.5`}
              disabled={running || v.ticked.length === 0}
              onClick={() => s.start()}
              data-testid="setup-start"
            >
              {running ? (
                <>
                  <LoaderCircle className="h-4 w-4 animate-spin" /> Downloading…
                </>
              ) : (
                'Download selected'
              )}
            </button>
          </>
        )}
      </div>
    </ModalFrame>
  );
}

function StateMark({ state }: { state: RunState }) {
  switch (state.state) {
    case 'working':
      return <LoaderCircle className="mt-1 h-4 w-4 animate-spin text-muted-foreground" aria-label="working" />;
    case 'done':
      return <Check className="mt-1 h-4 w-4 text-live" aria-label="done" />;
    case 'failed':
      return <X className="mt-1 h-4 w-4 text-destructive" aria-label="failed" />;
    default:
      return <span className="h-4 w-4" />;
  }
}
