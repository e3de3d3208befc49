// @vitest-environment jsdom
import { afterEach, describe, expect, it } from 'vitest';
import { routesToScreen } from './keys';
import { Answers, Latest } from './latest';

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

// The header's page tabs as the console draws them: buttons with the role "tab", nothing more.
const TAB = '<nav role="tablist"><button role="tab" aria-selected="true" id="t">Service</button></nav>';

describe('which keys drive the screen', () => {
  it.each([
    ['b on the page', 'b', '<div id="t"></div>', {}, true],
    ['b typed in the Find a verse box', 'b', '<input id="t">', {}, false],
    ['b in a text area', 'b', '<textarea id="t"></textarea>', {}, false],
    ['b in an editable element', 'b', '<div contenteditable="true"><span id="t"></span></div>', {}, false],
    ['b with Control', 'b', '<div id="t"></div>', { ctrlKey: true }, false],
    ['b with Meta', 'b', '<div id="t"></div>', { metaKey: true }, false],
    [
      'an arrow a slider moves itself with',
      'ArrowRight',
      '<span role="slider" id="t"></span>',
      { prevented: true },
      false,
    ],
    ['→ on a header tab just clicked', 'ArrowRight', TAB, {}, true],
    ['← on a header tab just clicked', 'ArrowLeft', TAB, {}, true],
    ['Page Down on a tab', 'PageDown', TAB, {}, true],
    [
      '→ on a choice button of a radio group',
      'ArrowRight',
      '<div role="radiogroup"><button role="radio" id="t">2</button></div>',
      {},
      true,
    ],
    ['Enter on a tab switches the page only', 'Enter', TAB, {}, false],
    ['Space on a tab switches the page only', ' ', TAB, {}, false],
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

  it.each([
    ['with nothing open', ''],
    ['while a dialog is open in the console', '<div role="dialog" data-state="open"></div>'],
    ['while a confirmation is open in the console', '<div role="alertdialog" data-state="open"></div>'],
  ])('a key forwarded from the output window (no target) reaches the screen %s', (_, html) => {
    const routed = true;
    document.body.innerHTML = html;
    expect(press('L', null)).toBe(routed);
    expect(
      routesToScreen({
        key: 'B',
        target: window,
        metaKey: false,
        ctrlKey: false,
        altKey: false,
        defaultPrevented: false,
      }),
    ).toBe(routed);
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

describe('answers tied to the text they answer', () => {
  function rig() {
    const asked: string[] = [];
    const held = new Map<string, (v: string) => void>();
    const answers = new Answers<{ text: string; translation: string }, string>(
      (q) =>
        new Promise((r) => {
          asked.push(`${q.text}/${q.translation}`);
          held.set(`${q.text}/${q.translation}`, r);
        }),
    );
    return { answers, asked, held };
  }

  it('the list takes the newest text only; Enter gets the answer to the whole text, not the one that came first', async () => {
    const r = rig();
    const listed: string[] = [];
    const short = r.answers.ask({ text: 'john 3:1', translation: 'kjv' }, (v) => listed.push(v));
    const whole = r.answers.ask({ text: 'john 3:16', translation: 'kjv' }, (v) => listed.push(v));
    const enter = r.answers.answerFor({ text: 'john 3:16', translation: 'kjv' });
    r.held.get('john 3:1/kjv')!('John 3:1');
    expect(await short).toBe(false);
    r.held.get('john 3:16/kjv')!('John 3:16');
    expect([await whole, await enter]).toEqual([true, 'John 3:16']);
    expect(listed).toEqual(['John 3:16']);
    // The request already made was used: no second lookup of the same text.
    expect(r.asked).toEqual(['john 3:1/kjv', 'john 3:16/kjv']);
  });

  it.each([
    ['another text', { text: 'john 3:17', translation: 'kjv' }],
    ['the same text in another translation', { text: 'john 3:16', translation: 'web' }],
  ])('%s is asked anew', async (_, q) => {
    const r = rig();
    void r.answers.ask({ text: 'john 3:16', translation: 'kjv' }, () => undefined);
    const enter = r.answers.answerFor(q);
    expect(r.asked.at(-1)).toBe(`${q.text}/${q.translation}`);
    r.held.get(`${q.text}/${q.translation}`)!('fresh');
    expect(await enter).toBe('fresh');
  });

  it('after the box is emptied nothing asked before reaches the list', async () => {
    const r = rig();
    const listed: string[] = [];
    const old = r.answers.ask({ text: 'john 3:16', translation: 'kjv' }, (v) => listed.push(v));
    r.answers.cancel();
    r.held.get('john 3:16/kjv')!('John 3:16');
    expect(await old).toBe(false);
    expect(listed).toEqual([]);
  });
});
