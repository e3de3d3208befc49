// @vitest-environment jsdom
// The picker's verse selection as the operator's pointer makes it: press, drag, release anywhere;
// Shift extends from the chosen verse; a cancelled pointer or the window losing focus drops it.
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { BookShape } from '../../bridge';
import { ScripturePicker } from './ScripturePicker';

const books: BookShape[] = [{ name: 'John', chapters: [51, 25, 36] }];

// jsdom has no PointerEvent: without it a pointer event carries no button.
if (typeof window.PointerEvent === 'undefined')
  (window as unknown as { PointerEvent: typeof MouseEvent }).PointerEvent = class extends MouseEvent {};

afterEach(cleanup);

async function picker(value: string, translation = `t-${Math.random()}`) {
  const onChange = vi.fn();
  const call = vi.fn(async () => books);
  render(<ScripturePicker call={call as never} translation={translation} value={value} onChange={onChange} />);
  await screen.findAllByTestId('picker-verse');
  const verse = (n: number) => screen.getAllByTestId('picker-verse')[n - 1];
  return { onChange, call, verse };
}

describe('the scripture picker', () => {
  it('a press, a drag over verses and a release anywhere choose the range, lower to higher', async () => {
    const p = await picker('John 3');
    fireEvent.pointerDown(p.verse(18), { button: 0 });
    fireEvent.pointerEnter(p.verse(17));
    fireEvent.pointerEnter(p.verse(16));
    act(() => void window.dispatchEvent(new Event('pointerup')));
    expect(p.onChange).toHaveBeenLastCalledWith('John 3:16-18');
  });

  it('Shift extends from the chosen verse; one verse when pressed and released in place', async () => {
    const p = await picker('John 3:16');
    fireEvent.pointerDown(p.verse(20), { button: 0, shiftKey: true });
    act(() => void window.dispatchEvent(new Event('pointerup')));
    expect(p.onChange).toHaveBeenLastCalledWith('John 3:16-20');
    fireEvent.pointerDown(p.verse(5), { button: 0 });
    act(() => void window.dispatchEvent(new Event('pointerup')));
    expect(p.onChange).toHaveBeenLastCalledWith('John 3:5');
  });

  it.each(['pointercancel', 'blur'])('%s drops the selection', async (ev) => {
    const p = await picker('John 3');
    fireEvent.pointerDown(p.verse(2), { button: 0 });
    act(() => void window.dispatchEvent(new Event(ev)));
    act(() => void window.dispatchEvent(new Event('pointerup')));
    expect(p.onChange).not.toHaveBeenCalled();
  });

  it('a book button chooses its chapter 1; the table is fetched once per translation', async () => {
    const p = await picker('John 3', 'kjv-cached');
    fireEvent.click(screen.getByTitle('John'));
    expect(p.onChange).toHaveBeenLastCalledWith('John 1');
    cleanup();
    const again = await picker('John 2', 'kjv-cached');
    expect(again.call).not.toHaveBeenCalled();
  });
});
