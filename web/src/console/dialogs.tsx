// The console's own prompts and confirmations. The web view's script dialogs would stop the page
// (and with it every event and timer) until answered; these wait for their answer without holding
// anything else, one at a time in the order asked.
import { useEffect, useRef, useState, type ComponentProps, type ReactNode } from 'react';
import { Dialog } from 'radix-ui';
import { Store, useStore } from '../state/store';

type Asked =
  | { kind: 'confirm'; text: string; answer: (yes: boolean) => void }
  | { kind: 'prompt'; text: string; value: string; answer: (text: string | null) => void };

const queue = new Store<Asked[]>([]);

function ask(a: Asked): void {
  queue.set([...queue.get(), a]);
}

function done(): void {
  queue.set(queue.get().slice(1));
}

export function confirmDialog(text: string): Promise<boolean> {
  return new Promise((resolve) => ask({ kind: 'confirm', text, answer: resolve }));
}

// The text typed, or null when cancelled.
export function promptDialog(text: string, value = ''): Promise<string | null> {
  return new Promise((resolve) => ask({ kind: 'prompt', text, value, answer: resolve }));
}

/** A modal panel over the dimmed console; `onClose` runs when Escape or a click outside closes it.
 * The panel's place, size and look come in `className`; other props (data-testid…) go to it. */
export function ModalFrame({
  open = true,
  onClose,
  overlay = 'bg-black/50',
  children,
  ...panel
}: {
  open?: boolean;
  onClose: () => void;
  overlay?: string;
  children: ReactNode;
} & Omit<ComponentProps<typeof Dialog.Content>, 'children'>) {
  return (
    <Dialog.Root open={open} onOpenChange={(o) => !o && onClose()}>
      <Dialog.Portal>
        <Dialog.Overlay className={`fixed inset-0 z-40 ${overlay}`} />
        <Dialog.Content {...panel}>{children}</Dialog.Content>
      </Dialog.Portal>
    </Dialog.Root>
  );
}

export function ConsoleDialogs() {
  const first = useStore(queue, (q) => q[0] ?? null);
  if (!first) return null;
  return <Asking key={queue.get().length + first.text} asked={first} />;
}

function Asking({ asked }: { asked: Asked }) {
  const [value, setValue] = useState(asked.kind === 'prompt' ? asked.value : '');
  const input = useRef<HTMLInputElement>(null);
  useEffect(() => {
    if (asked.kind === 'prompt') input.current?.select();
  }, [asked]);
  const answer = (yes: boolean) => {
    done();
    if (asked.kind === 'confirm') asked.answer(yes);
    else asked.answer(yes ? value : null);
  };
  return (
    <ModalFrame
      onClose={() => answer(false)}
      data-testid="console-dialog"
      className="fixed left-1/2 top-1/3 z-50 w-[26rem] -translate-x-1/2 rounded-lg border border-border bg-popover p-5 text-popover-foreground"
      onKeyDown={(e) => e.stopPropagation()}
    >
      <Dialog.Title className="mb-3 text-sm font-semibold" data-testid="console-dialog-text">
        {asked.text}
      </Dialog.Title>
      <Dialog.Description className="sr-only">{asked.kind === 'confirm' ? 'Confirm' : 'Answer'}</Dialog.Description>
      <form
        onSubmit={(e) => {
          e.preventDefault();
          answer(true);
        }}
      >
        {asked.kind === 'prompt' && (
          <input
            ref={input}
            data-testid="console-dialog-input"
            className="mb-3 w-full rounded-md border border-border bg-background px-2 py-1.5 text-sm"
            value={value}
            onChange={(e) => setValue(e.target.value)}
          />
        )}
        <div className="flex justify-end gap-2">
          {/* A confirmation opens on its safe answer: Enter there keeps everything, and only a
              deliberate move to Yes (Tab, or the pointer) goes ahead. */}
          <button
            type="button"
            data-testid="console-dialog-no"
            className="rounded-md bg-secondary px-3 py-1.5 text-sm focus-visible:outline-2 focus-visible:outline-ring"
            onClick={() => answer(false)}
            autoFocus={asked.kind === 'confirm'}
          >
            {asked.kind === 'confirm' ? 'No' : 'Cancel'}
          </button>
          <button
            type="submit"
            data-testid="console-dialog-yes"
            className="rounded-md bg-primary px-3 py-1.5 text-sm text-primary-foreground focus-visible:outline-2 focus-visible:outline-ring"
          >
            {asked.kind === 'confirm' ? 'Yes' : 'OK'}
          </button>
        </div>
      </form>
    </ModalFrame>
  );
}
