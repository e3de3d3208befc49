// @vitest-environment jsdom
import { cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { VirtualGrid } from './VirtualGrid';

afterEach(cleanup);

// Unmeasured (as in this page without layout) the grid is one column wide and draws four rows.
function mount(count: number) {
  const items = Array.from({ length: count }, (_, i) => `card ${i}`);
  const activate = vi.fn();
  const grid = (list: string[]) => (
    <>
      <button>before</button>
      <VirtualGrid
        testId="grid"
        label="All media"
        items={list}
        keyOf={(i) => i}
        minColumn={220}
        below={96}
        empty={null}
        activate={activate}
        render={(i, active) => (
          <div>
            {i}
            <button tabIndex={active ? 0 : -1}>Play {i}</button>
          </div>
        )}
      />
      <button>after</button>
    </>
  );
  const view = render(grid(items));
  const cells = () => screen.getAllByRole('gridcell');
  const tabbable = () =>
    Array.from(document.querySelectorAll<HTMLElement>('[tabindex="0"], button:not([tabindex])')).map(
      (e) => e.textContent,
    );
  const focused = () => (document.activeElement as HTMLElement | null)?.dataset.gridKey ?? null;
  // True when the grid took the key (its default prevented).
  const press = (key: string, o: { ctrlKey?: boolean } = {}) =>
    !fireEvent.keyDown(document.activeElement ?? document.body, { key, ...o });
  const rerender = (next: string[]) => view.rerender(grid(next));
  return { cells, tabbable, focused, press, activate, rerender };
}

describe('the card grid with the keyboard', () => {
  it('is one stop in the tab order: the first card and its own buttons, none of the others', () => {
    const g = mount(500);
    expect(screen.getByRole('grid', { name: 'All media' }).getAttribute('aria-rowcount')).toBe('500');
    expect(g.tabbable()).toEqual(['before', 'card 0Play card 0', 'Play card 0', 'after']);
  });

  it('the arrows move the focus and the tab stop, and keep the focused card drawn out of view', () => {
    const g = mount(500);
    g.cells()[0].focus();
    for (let i = 0; i < 6; i++) expect(g.press('ArrowDown')).toBe(true);
    expect(g.focused()).toBe('card 6');
    // Four rows are drawn near the top, and the focused card's row beside them.
    expect(g.cells().map((c) => c.dataset.gridKey)).toEqual(['card 0', 'card 1', 'card 2', 'card 3', 'card 6']);
    expect(g.tabbable()).toEqual(['before', 'card 6Play card 6', 'Play card 6', 'after']);
    g.press('End', { ctrlKey: true });
    expect(g.focused()).toBe('card 499');
    g.press('Home', { ctrlKey: true });
    expect(g.focused()).toBe('card 0');
    // At the edge the key is still the grid's: it does not reach the screen.
    expect(g.press('ArrowLeft')).toBe(true);
    expect(g.focused()).toBe('card 0');
  });

  it("Enter and Space do the card's action; keys on its buttons are left to them", () => {
    const g = mount(3);
    g.cells()[0].focus();
    g.press('ArrowDown');
    expect([g.press('Enter'), g.press(' ')]).toEqual([true, true]);
    expect(g.activate.mock.calls).toEqual([['card 1'], ['card 1']]);
    screen.getByText('Play card 1').focus();
    expect([g.press('Enter'), g.press('ArrowDown')]).toEqual([false, false]);
    expect(g.activate).toHaveBeenCalledTimes(2);
  });

  it('a card clicked becomes the tab stop; a card that leaves gives it to the card in its place', () => {
    const g = mount(4);
    fireEvent.focus(screen.getByText('Play card 2'));
    expect(g.tabbable()).toEqual(['before', 'card 2Play card 2', 'Play card 2', 'after']);
    g.rerender(['card 0', 'card 1', 'card 3']);
    expect(g.tabbable()).toEqual(['before', 'card 3Play card 3', 'Play card 3', 'after']);
    g.rerender(['card 0']);
    expect(g.tabbable()).toEqual(['before', 'card 0Play card 0', 'Play card 0', 'after']);
  });
});
