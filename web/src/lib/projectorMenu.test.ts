import { describe, expect, it } from 'vitest';
import type { Display } from '../bridge';
import { bringBack, projectorButton, projectorMenu } from './projectorMenu';

const d = (index: number, name: string, primary: boolean, projector: boolean): Display => ({
  index,
  name,
  width: index ? 1920 : 1280,
  height: index ? 1080 : 800,
  primary,
  projector,
});

describe('the projector menu', () => {
  it('lists the displays with their sizes, the main screen and the projector', () => {
    const menu = projectorMenu(true, [d(0, 'eDP-1', true, false), d(1, 'HDMI-1', false, true)]);
    const items = menu.flatMap((e) => (e.kind === 'item' ? [[e.text, e.hint ?? '']] : [[e.kind]]));
    expect(items).toEqual([
      ['Bring to front', 'P'],
      ['Reload (if it looks stuck)', ''],
      ['Close', ''],
      ['separator'],
      ['heading'],
      ['1. eDP-1 · 1280×800 · main screen', ''],
      ['2. HDMI-1 · 1920×1080', 'projector here'],
      ['Which display is which? (numbers for 4 s, never over a filled projector)', ''],
      ['separator'],
      ['Bring back as a window on the main screen', ''],
    ]);
    expect(menu.find((e) => e.kind === 'item' && e.id === 'display-1')).toMatchObject({
      run: { cmd: 'projector_to_display', args: { index: 1, name: 'HDMI-1', fill: true } },
    });
  });

  it('while closed offers to open it and has no Close', () => {
    const texts = projectorMenu(false, []).flatMap((e) => (e.kind === 'item' ? [e.text] : []));
    expect(texts[0]).toBe('Open the projector');
    expect(texts).not.toContain('Close');
    expect(projectorButton(false)).toEqual({ label: 'Projector closed', title: 'The projector window is closed' });
  });

  it.each([
    ['the primary display', [d(0, 'A', false, true), d(1, 'B', true, false)], { index: 1, name: 'B', fill: false }],
    [
      'the first when none is primary',
      [d(0, 'A', false, false), d(1, 'B', false, true)],
      { index: 0, name: 'A', fill: false },
    ],
    ['nothing without displays', [], null],
  ])('brings the window back to %s', (_, displays, args) => {
    const run = bringBack(displays);
    expect(run && 'args' in run ? run.args : null).toEqual(args);
    const last = projectorMenu(true, displays).at(-1);
    expect(last?.kind === 'item' && last.run).toEqual(args ? { cmd: 'projector_to_display', args } : null);
  });
});
