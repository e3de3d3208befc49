// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';
import { ConsoleDialogs, confirmDialog, promptDialog } from './dialogs';

afterEach(cleanup);

describe('the console’s own dialogs', () => {
  it('a confirmation opens on its safe answer, so Enter there keeps everything', async () => {
    render(<ConsoleDialogs />);
    let answered: boolean | undefined;
    act(() => void confirmDialog('Delete “Hymn” from this computer?').then((yes) => (answered = yes)));
    const no = await screen.findByTestId('console-dialog-no');
    expect(document.activeElement).toBe(no);
    // A button with the focus takes Enter as a click: the one answered is No.
    fireEvent.click(document.activeElement as HTMLElement);
    await act(async () => undefined);
    expect(answered).toBe(false);
    expect(screen.queryByTestId('console-dialog')).toBeNull();
  });

  it('a prompt opens on its text, and Enter there gives it', async () => {
    render(<ConsoleDialogs />);
    let answered: string | null | undefined;
    act(() => void promptDialog('Name', 'Hymn').then((t) => (answered = t)));
    const input = await screen.findByTestId('console-dialog-input');
    expect(document.activeElement).toBe(input);
    fireEvent.change(input, { target: { value: 'Opening hymn' } });
    fireEvent.submit(input.closest('form') as HTMLFormElement);
    await act(async () => undefined);
    expect(answered).toBe('Opening hymn');
  });
});
