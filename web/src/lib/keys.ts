// Which key presses of the console window reach the screen's key map. A key that something
// focused on the page handles itself (typing in a box, a slider's arrows, a button's Enter or
// Space, anything inside an open dialog) must not also black out or move the screen.

export interface KeyLike {
  key: string;
  target: EventTarget | null;
  metaKey: boolean;
  ctrlKey: boolean;
  altKey: boolean;
  defaultPrevented: boolean;
}

const TEXT_ENTRY = new Set(['INPUT', 'TEXTAREA', 'SELECT']);
const ARROWS = new Set(['ArrowLeft', 'ArrowRight', 'ArrowUp', 'ArrowDown', 'PageUp', 'PageDown', 'Home', 'End']);
// Roles whose widgets move with the arrow keys.
const ARROW_ROLES = [
  'slider',
  'spinbutton',
  'listbox',
  'option',
  'menu',
  'menuitem',
  'menubar',
  'radiogroup',
  'radio',
  'tablist',
  'tab',
  'tree',
  'treeitem',
  'grid',
  'combobox',
];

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
  if (e.defaultPrevented || e.metaKey || e.ctrlKey || e.altKey) return false;
  if (modalOpen(doc)) return false;
  const el = element(e.target);
  if (!el) return true;
  if (TEXT_ENTRY.has(el.tagName) || (el as HTMLElement).isContentEditable || el.closest('[contenteditable="true"]'))
    return false;
  if ((e.key === 'Enter' || e.key === ' ') && el.closest('button, a[href], [role="button"], [role="link"], summary'))
    return false;
  if (ARROWS.has(e.key) && el.closest(ARROW_ROLES.map((r) => `[role="${r}"]`).join(', '))) return false;
  return true;
}
