// The projector menu in the header: the button's two states and the items it lists, each naming the
// command it runs.
import type { CommandArgs, Display } from '../bridge';

export type MenuCommand =
  | { cmd: 'projector_show' | 'projector_reopen' | 'projector_close' | 'identify_displays' }
  | { cmd: 'projector_to_display'; args: CommandArgs['projector_to_display'] };

type MenuEntry =
  | { kind: 'item'; id: string; text: string; hint?: string; run: MenuCommand | null }
  | { kind: 'separator' }
  | { kind: 'heading'; text: string };

export function projectorButton(open: boolean): { label: string; title: string } {
  return open
    ? {
        label: 'Projector',
        title: 'Projector window: find it, reload it, or choose its display (P brings it to the front)',
      }
    : { label: 'Projector closed', title: 'The projector window is closed' };
}

function displayText(d: Display): string {
  return `${d.index + 1}. ${d.name} · ${d.width}×${d.height}${d.primary ? ' · main screen' : ''}`;
}

// Back as a window on the main screen: the primary display, else the first; none without displays.
export function bringBack(displays: Display[]): MenuCommand | null {
  const d = displays.find((x) => x.primary) ?? displays[0];
  return d ? { cmd: 'projector_to_display', args: { index: d.index, name: d.name, fill: false } } : null;
}

export function projectorMenu(open: boolean, displays: Display[]): MenuEntry[] {
  return [
    {
      kind: 'item',
      id: 'show',
      text: open ? 'Bring to front' : 'Open the projector',
      hint: 'P',
      run: { cmd: 'projector_show' },
    },
    { kind: 'item', id: 'reload', text: 'Reload (if it looks stuck)', run: { cmd: 'projector_reopen' } },
    ...(open ? [{ kind: 'item', id: 'close', text: 'Close', run: { cmd: 'projector_close' } } as const] : []),
    { kind: 'separator' },
    { kind: 'heading', text: 'Fill a display' },
    ...displays.map((d): MenuEntry => ({
      kind: 'item',
      id: `display-${d.index}`,
      text: displayText(d),
      hint: d.projector ? 'projector here' : undefined,
      run: { cmd: 'projector_to_display', args: { index: d.index, name: d.name, fill: true } },
    })),
    {
      kind: 'item',
      id: 'identify',
      text: 'Which display is which? (numbers for 4 s, never over a filled projector)',
      run: { cmd: 'identify_displays' },
    },
    { kind: 'separator' },
    { kind: 'item', id: 'bring-back', text: 'Bring back as a window on the main screen', run: bringBack(displays) },
  ];
}
