import { Dialog } from 'radix-ui';
import { remainingText } from '../lib/health';

// Online listening costs by the minute: after an hour the operator is asked, and listening stops
// five minutes later unless someone answers. Closing the dialog any other way keeps listening.
export function StillListening(p: { deadline: number | null; now: number; onKeep: () => void; onStop: () => void }) {
  return (
    <Dialog.Root open={p.deadline != null} onOpenChange={(open) => !open && p.onKeep()}>
      <Dialog.Portal>
        <Dialog.Overlay className="fixed inset-0 bg-black/50" />
        <Dialog.Content className="fixed left-1/2 top-1/3 w-[26rem] -translate-x-1/2 rounded-lg border border-border bg-popover p-5 text-popover-foreground">
          <Dialog.Title className="mb-2 text-lg font-semibold">Still listening?</Dialog.Title>
          <Dialog.Description className="text-sm text-muted-foreground">
            Deepgram charges for every minute it listens. Listening stops in{' '}
            {p.deadline != null ? remainingText(p.deadline, p.now) : '0:00'} unless you keep it going. The recording so
            far is saved either way.
          </Dialog.Description>
          <div className="mt-4 flex justify-end gap-2">
            <button className="rounded-md bg-secondary px-3 py-1.5 text-sm" onClick={p.onStop}>
              Stop now
            </button>
            <button className="rounded-md bg-primary px-3 py-1.5 text-sm text-primary-foreground" onClick={p.onKeep}>
              Keep listening
            </button>
          </div>
        </Dialog.Content>
      </Dialog.Portal>
    </Dialog.Root>
  );
}
