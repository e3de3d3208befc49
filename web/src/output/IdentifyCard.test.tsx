// @vitest-environment jsdom
import { cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { installBridge, removeBridge } from '../testing/fakeBridge';
import { IdentifyCard, identifyParams } from './IdentifyCard';

afterEach(() => {
  cleanup();
  removeBridge();
});

describe('identifyParams', () => {
  it.each([
    ['?identify=2&name=DUMMY1', { number: '2', name: 'DUMMY1' }],
    ['?identify=2', { number: '2', name: '' }],
    ['?identify=1&name=Acme%20%C3%89', { number: '1', name: 'Acme É' }],
    ['', null],
    ['?name=x', null],
  ])('%s', (search, want) => expect(identifyParams(search)).toEqual(want));
});

describe('IdentifyCard', () => {
  it('shows the number, an empty name line and the hint; a click closes every card', async () => {
    const { bridge } = installBridge();
    render(<IdentifyCard number="2" name="" />);
    const card = screen.getByTestId('identify-card');
    expect([...card.children].map((c) => c.textContent)).toEqual(['2', '', 'Click to close']);
    fireEvent.click(screen.getByTestId('identify-card'));
    await vi.waitFor(() => expect(bridge.invoke).toHaveBeenCalledWith('identify_close', {}));
  });

  it('ignores a failed close', async () => {
    const { bridge } = installBridge(() => Promise.reject('no such window'));
    render(<IdentifyCard number="1" name="DUMMY0" />);
    fireEvent.click(screen.getByTestId('identify-card'));
    await vi.waitFor(() => expect(bridge.invoke).toHaveBeenCalled());
    expect(screen.getByText('DUMMY0')).toBeTruthy();
  });
});
