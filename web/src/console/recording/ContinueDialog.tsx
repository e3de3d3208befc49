import { Dialog } from 'radix-ui';
import { continueText } from '../../lib/recordingRules';
import { useStore } from '../../state/store';
import { useConsole } from '../context';
import { recordingStore } from './use';

const button = 'rounded-md px-3 py-1.5 text-sm focus:outline-none focus:ring-2 focus:ring-ring';

// "Same service, or a new one?": Listen found a recent recording worth continuing. Closing the
// dialog starts nothing.
export function ContinueDialog() {
  const flow = useConsole().store(recordingStore);
  const offer = useStore(flow.view, (v) => (v.phase === 'asking' ? v.offer : null));
  return (
    <Dialog.Root open={offer != null} onOpenChange={(open) => !open && flow.closeDialog()}>
      <Dialog.Portal>
        <Dialog.Overlay className="fixed inset-0 bg-black/50" />
        <Dialog.Content
          className="fixed left-1/2 top-1/3 w-[28rem] -translate-x-1/2 rounded-lg border border-border bg-popover p-5 text-popover-foreground"
          data-testid="continue-dialog"
        >
          <Dialog.Title className="mb-2 text-lg font-semibold">Same service, or a new one?</Dialog.Title>
          <Dialog.Description className="text-sm">{offer ? continueText(offer) : ''}</Dialog.Description>
          <p className="mt-2 text-xs text-muted-foreground">
            Continuing adds to the same recording, transcript and summary. A new service gets its own folder.
          </p>
          <div className="mt-4 flex justify-end gap-2">
            <button
              className={`${button} bg-secondary`}
              data-testid="start-new"
              onClick={() => void flow.startNewOffered()}
            >
              Start a new service
            </button>
            <button
              className={`${button} bg-primary text-primary-foreground`}
              data-testid="continue-same"
              onClick={() => void flow.continueOffered()}
            >
              Continue the same service
            </button>
          </div>
        </Dialog.Content>
      </Dialog.Portal>
    </Dialog.Root>
  );
}
