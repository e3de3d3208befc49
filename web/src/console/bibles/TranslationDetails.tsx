import { Dialog } from 'radix-ui';
import { useStore } from '../../state/store';
import { useConsole } from '../context';
import { field, primary } from '../../ui/classes';
import { biblesStore } from './use';

const EXAMPLE_NOTICE =
  'Scripture quotations are taken from the Holy Bible, New Living Translation, copyright © 1996, 2004, 2015 by Tyndale House Foundation. Used by permission.';

// The details of one imported translation: how it is named on slides and in the list, or removed.
// Mounted whatever the page; open while the Bibles page has a copy to edit.
export function TranslationDetails() {
  const b = useConsole().store(biblesStore);
  const t = useStore(b.details, (d) => d);
  const text = (label: string, key: 'abbrev' | 'name' | 'edition', placeholder: string) => (
    <label className="flex flex-col gap-1 text-sm">
      {label}
      <input
        className={field}
        value={t?.[key] ?? ''}
        placeholder={placeholder}
        onChange={(e) => b.edit({ [key]: e.target.value })}
        data-testid={`details-${key}`}
      />
    </label>
  );
  return (
    <Dialog.Root open={t !== null} onOpenChange={(open) => !open && b.closeDetails()}>
      <Dialog.Portal>
        <Dialog.Overlay className="fixed inset-0 z-40 bg-black/50" />
        <Dialog.Content
          className="fixed left-1/2 top-1/2 z-50 w-[30rem] -translate-x-1/2 -translate-y-1/2 rounded-lg border border-border bg-popover p-5 text-popover-foreground"
          data-testid="translation-details"
        >
          <Dialog.Title className="mb-1 text-lg font-semibold">Translation details</Dialog.Title>
          <Dialog.Description className="mb-4 text-sm text-muted-foreground">
            How this translation is named on slides and in the Bibles list.
          </Dialog.Description>
          <div className="flex flex-col gap-3">
            {text('Short name', 'abbrev', 'NLT')}
            {text('Full name', 'name', 'New Living Translation')}
            {text('Edition', 'edition', '2004, second edition 2015')}
            <label className="flex flex-col gap-1 text-sm">
              Copyright notice
              <textarea
                rows={4}
                className={field}
                value={t?.copyright ?? ''}
                placeholder={EXAMPLE_NOTICE}
                onChange={(e) => b.edit({ copyright: e.target.value })}
                data-testid="details-copyright"
              />
            </label>
          </div>
          <div className="mt-5 flex gap-2">
            <button
              className="rounded-md bg-secondary px-3 py-1.5 text-sm text-destructive hover:bg-accent focus-visible:outline-2 focus-visible:outline-ring"
              onClick={() => void b.remove()}
              data-testid="details-remove"
            >
              Remove translation
            </button>
            <div className="flex-1" />
            <button className={primary} onClick={() => void b.save()} data-testid="details-save">
              Save
            </button>
          </div>
        </Dialog.Content>
      </Dialog.Portal>
    </Dialog.Root>
  );
}
