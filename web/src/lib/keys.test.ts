// @vitest-environment jsdom
import { afterEach, describe, expect, it } from 'vitest';
import { routesToScreen } from './keys';
import { Latest } from './latest';

afterEach(() => {
  document.body.innerHTML = '';
});

function press(key: string, target: Element | null, extra: Partial<KeyboardEventInit> & { prevented?: boolean } = {}) {
  return routesToScreen({
    key,
    target,
    metaKey: !!extra.metaKey,
    ctrlKey: !!extra.ctrlKey,
    altKey: !!extra.altKey,
    defaultPrevented: !!extra.prevented,
  });
}

describe('which keys drive the screen', () => {
  it.each([
    ['b on the page', 'b', '<div id="t"></div>', {}, true],
    ['b typed in the Find a verse box', 'b', '<input id="t">', {}, false],
    ['b in a text area', 'b', '<textarea id="t"></textarea>', {}, false],
    ['b in an editable element', 'b', '<div contenteditable="true"><span id="t"></span></div>', {}, false],
    ['b with Control', 'b', '<div id="t"></div>', { ctrlKey: true }, false],
    ['b with Meta', 'b', '<div id="t"></div>', { metaKey: true }, false],
    ['an arrow on a slider', 'ArrowRight', '<span role="slider" id="t"></span>', {}, false],
    ['an arrow on a plain button', 'ArrowRight', '<button id="t">x</button>', {}, true],
    ['Enter on a button', 'Enter', '<button><span id="t">Hold</span></button>', {}, false],
    ['b on a button', 'b', '<button id="t">Hold</button>', {}, true],
    ['a key already handled', 'b', '<div id="t"></div>', { prevented: true }, false],
    ['any key while a dialog is open', 'b', '<div id="t"></div><div role="dialog" data-state="open"></div>', {}, false],
    ['a closed dialog', 'b', '<div id="t"></div><div role="dialog" data-state="closed"></div>', {}, true],
  ])('%s', (_, key, html, extra, routed) => {
    document.body.innerHTML = html;
    expect(press(key, document.getElementById('t'), extra)).toBe(routed);
  });

  it('a key forwarded from the output window has no target', () => {
    expect(press('L', null)).toBe(true);
  });
});

describe('only the newest answer counts', () => {
  it('drops an older answer that arrives after a newer one', async () => {
    const latest = new Latest();
    const used: string[] = [];
    let releaseOld!: (v: string) => void;
    const old = latest.run(
      () => new Promise<string>((r) => (releaseOld = r)),
      (v) => used.push(v),
    );
    const fresh = latest.run(
      async () => 'john 3 16',
      (v) => used.push(v),
    );
    expect(await fresh).toBe(true);
    releaseOld('john 3');
    expect(await old).toBe(false);
    expect(used).toEqual(['john 3 16']);
    latest.cancel();
  });
});
