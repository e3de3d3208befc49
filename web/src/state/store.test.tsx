// @vitest-environment jsdom
import { act, cleanup, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';
import { Store, useStore } from './store';

afterEach(cleanup);

describe('Store', () => {
  it('announces a change once, and nothing for an update that changes no field', () => {
    const s = new Store({ a: 1, b: 'x' });
    let told = 0;
    const off = s.subscribe(() => told++);
    s.update({ a: 1 });
    s.update({ a: 2 });
    s.set(s.get());
    expect([s.get(), told]).toEqual([{ a: 2, b: 'x' }, 1]);
    off();
    s.update({ a: 3 });
    expect(told).toBe(1);
  });

  it('re-renders a reader only when its slice changes', () => {
    const s = new Store({ level: 0, label: 'John 3:16' });
    const renders = { level: 0, label: 0 };
    function Level() {
      renders.level++;
      return <span data-testid="level">{useStore(s, (v) => v.level)}</span>;
    }
    function Label() {
      renders.label++;
      return <span>{useStore(s, (v) => v.label)}</span>;
    }
    render(
      <>
        <Level />
        <Label />
      </>,
    );
    act(() => {
      for (let i = 1; i <= 20; i++) s.update({ level: i });
    });
    expect(screen.getByTestId('level').textContent).toBe('20');
    expect(renders.label).toBe(1);
    act(() => s.update({ label: 'John 3:17' }));
    expect(renders.label).toBe(2);
  });
});
