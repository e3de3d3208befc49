// @vitest-environment jsdom
// What a speech-rate event re-renders: the level arrives fifty times a second while listening,
// and only the header's meter may draw it; the header around it and the page shown stay as they are.
import { act, render, screen } from '@testing-library/react';
import { Profiler } from 'react';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { installBridge } from '../testing/fakeBridge';
import { ConsoleApp } from './ConsoleApp';
import { freshPageEachTest } from '../testing/pageTest';

const renders = vi.hoisted(() => ({ meter: 0, header: 0, page: 0 }));

// Each counted component is called from a wrapper, so the wrapper renders exactly when it does.
vi.mock('./InputMeter', async (original) => {
  const m = await original<typeof import('./InputMeter')>();
  return {
    InputMeter: () => {
      renders.meter++;
      return m.InputMeter();
    },
  };
});
vi.mock('./Header', async (original) => {
  const m = await original<typeof import('./Header')>();
  return {
    Header: () => {
      renders.header++;
      return m.Header();
    },
  };
});
// Every commit inside the page shown, whichever of its components rendered.
vi.mock('./pages', async (original) => {
  const m = await original<typeof import('./pages')>();
  const PAGES = m.PAGES.map((p) => {
    const Page = p.component;
    return {
      ...p,
      component: () => (
        <Profiler id={p.id} onRender={() => renders.page++}>
          <Page />
        </Profiler>
      ),
    };
  });
  return { ...m, PAGES, pageOf: (id: string) => PAGES.find((p) => p.id === id) ?? PAGES[0] };
});

freshPageEachTest();
beforeEach(() => {
  Object.assign(renders, { meter: 0, header: 0, page: 0 });
});

describe('a level event', () => {
  it('at speech rate re-renders the meter and nothing else', async () => {
    const { bridge, send } = installBridge(async (cmd) =>
      cmd === 'list_translations'
        ? [{ id: 'kjv', name: 'King James Version', abbrev: 'KJV', edition: '', copyright: '', bundled: true }]
        : null,
    );
    render(<ConsoleApp />);
    await vi.waitFor(() => expect(bridge.listen).toHaveBeenCalledWith('level', expect.any(Function)));
    await vi.waitFor(() => expect(screen.getByTestId('translation').textContent).toContain('KJV'));
    // The meter shows levels only while listening.
    act(() => screen.getByTestId('listen').click());
    await vi.waitFor(() => expect(screen.getByTestId('listen').textContent).toBe('Stop'));
    const before = { ...renders };
    // The counters count: the mount drew each part.
    expect(Math.min(before.meter, before.header, before.page)).toBeGreaterThan(0);
    // Two seconds of speech at fifty levels a second, each far enough from the last to be drawn.
    for (let i = 0; i < 100; i++) act(() => send('level', i % 2 ? 0.9 : 0.1));
    const bar = screen.getByTestId('input-meter').firstElementChild as HTMLElement;
    expect(bar.style.width).toBe('100%');
    const after = {
      meter: renders.meter - before.meter,
      header: renders.header - before.header,
      page: renders.page - before.page,
    };
    console.info(`renders for 100 level events: ${JSON.stringify(after)}`);
    expect(after).toEqual({ meter: 100, header: 0, page: 0 });
  });
});
