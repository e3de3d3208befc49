// Which key presses of the console window reach the screen's key map. A key that something
// focused on the page handles itself (typing in a box, a button's Enter or Space, anything inside
// an open dialog, an arrow a widget moves itself with) must not also black out or move the screen;
// every other key is the operator's to the screen, wherever the focus was left. A widget that moves
// with the arrows says so by handling the key (its default is prevented): the role a focused
// element carries does not, since the header's page tabs are buttons with the role "tab" that do
// nothing with an arrow, and the operator's → after choosing a page must still move the verse.

interface KeyLike {
  key: string;
  target: EventTarget | null;
  metaKey: boolean;
  ctrlKey: boolean;
  altKey: boolean;
  defaultPrevented: boolean;
}

const TEXT_ENTRY = new Set(['INPUT', 'TEXTAREA', 'SELECT']);

// Keys that something on the page handled only to close a hint of its own (a tooltip closes on
// Escape and marks the key handled): the key is still the operator's to the screen, or a pointer
// resting on a badge would swallow Escape.
const passedOn = new WeakSet<object>();

export function passOnToScreen(e: object): void {
  passedOn.add(e);
}

function element(target: EventTarget | null): Element | null {
  return target && typeof (target as Element).closest === 'function' ? (target as Element) : null;
}

function modalOpen(doc: Document | null): boolean {
  return !!doc?.querySelector(
    '[role="dialog"][data-state="open"], [role="alertdialog"][data-state="open"], [aria-modal="true"]',
  );
}

export function routesToScreen(
  e: KeyLike,
  doc: Document | null = typeof document === 'undefined' ? null : document,
): boolean {
  if ((e.defaultPrevented && !passedOn.has(e)) || e.metaKey || e.ctrlKey || e.altKey) return false;
  const el = element(e.target);
  // A key pressed in the output window comes with no element: the operator is at the projector's
  // window, not in the console's dialog, and the key is the screen's.
  if (!el) return true;
  if (modalOpen(doc)) return false;
  if (TEXT_ENTRY.has(el.tagName) || (el as HTMLElement).isContentEditable || el.closest('[contenteditable="true"]'))
    return false;
  if ((e.key === 'Enter' || e.key === ' ') && el.closest('button, a[href], [role="button"], [role="link"], summary'))
    return false;
  return true;
}
