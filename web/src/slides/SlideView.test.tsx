// @vitest-environment jsdom
import { cleanup, render } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { installBridge, removeBridge } from '../testing/fakeBridge';
import { SlideView } from './SlideView';
import { checkSlide } from './payload';

afterEach(() => {
  cleanup();
  removeBridge();
});

const slide = (kind: string, body = 'Body', title = 'Title', sub = 'Sub') => ({ kind, title, body, sub });
const summary = (points: unknown) => slide('summary', JSON.stringify({ points }));

describe('checkSlide', () => {
  it.each([
    ['text', 'verse', 'the slide is not an object'],
    ['null', null, 'the slide is not an object'],
    ['a number', 3, 'the slide is not an object'],
    ['an array', [slide('verse')], 'the slide is not an object'],
    ['a body of the wrong type', { kind: 'text', title: '', body: 3, sub: '' }, "the slide's body is not text"],
    ['no kind', { title: '', body: '', sub: '' }, "the slide's kind is not text"],
    ['points that are not objects', summary(['one', 'two']), 'summary point 1 is not an object'],
    [
      'verses that are not a list',
      summary([{ text: 'a', verses: 'John 3:16' }]),
      'the verses of summary point 1 are not a list',
    ],
    ['a point text that is not text', summary([{ text: { b: 1 } }]), 'summary point 1 has no text'],
    ['a verse that is not a label', summary([{ text: 'a', verses: [3] }]), 'a verse of summary point 1 is not a label'],
  ])('refuses %s', (_, value, error) => expect(checkSlide(value)).toEqual({ ok: false, error }));

  it.each([
    ['not JSON', slide('summary', 'First\n\nSecond'), { kind: 'lines' }],
    ['JSON without points', slide('summary', '{"title":"x"}'), { kind: 'lines' }],
    ['points not a list', slide('summary', '{"points":"x"}'), { kind: 'lines' }],
    ['a point without verses', summary([{ text: 'a' }]), { kind: 'points', points: [{ text: 'a', verses: [] }] }],
  ])('draws a summary body %s', (_, value, want) =>
    expect(checkSlide(value)).toMatchObject({ ok: true, summary: want }),
  );
});

describe('SlideView', () => {
  it.each([
    ['no slide, no idle text', null, undefined, 'idle', 'Orvane'],
    ['no slide, idle text', null, 'Nothing on screen', 'idle', 'Nothing on screen'],
    ['blank', slide('blank', '', '', ''), undefined, 'blank', ''],
    [
      'an unknown kind, as a verse',
      slide('hymn', 'Amazing grace', 'Hymn 1', 'ASB'),
      undefined,
      'verse',
      'Amazing grace',
    ],
  ])('%s', (_, s, idle, kind, text) => {
    const { container } = render(<SlideView slide={s} idleText={idle} />);
    const box = container.querySelector('.slide')!;
    expect(box.getAttribute('data-kind')).toBe(kind);
    expect(box.textContent).toContain(text);
  });

  it('writes the verse line, the size class and the default corner', () => {
    const { container } = render(<SlideView slide={slide('verse', 'a'.repeat(95), 'John 3:16', 'KJV')} />);
    expect(container.querySelector('.verse-ref')!.textContent).toBe('John 3:16 · KJV');
    expect(container.querySelector('.verse-text')!.className).toContain('lg');
    expect(container.querySelector('.corner-tr')!.textContent).toBe('OSTREL CHURCH');
  });

  it('draws a logo slide without corners, with the church name or the picture', () => {
    const look = { churchName: ' Grace ', corners: { tl: { kind: 'text', text: 'Hi' } } };
    const { container, rerender } = render(<SlideView slide={slide('logo', '', '', '')} look={look} />);
    expect(container.querySelector('.church-name')!.textContent).toBe('Grace');
    expect(container.querySelector('.slide-corner')).toBeNull();
    rerender(<SlideView slide={slide('logo', '', '', '')} look={{ ...look, logoImage: 'data:image/png;base64,AA' }} />);
    expect(container.querySelector('img.logo-image')!.getAttribute('alt')).toBe('Grace');
  });

  it('numbers summary points with their verses and sets the density', () => {
    const { container } = render(
      <SlideView slide={summary([{ text: 'Grace', verses: ['Eph 2:8', 'Rom 5:1'] }, { text: 'Faith' }])} />,
    );
    expect(container.querySelector('.slide')!.className).toContain('compact');
    expect([...container.querySelectorAll('.point-number')].map((e) => e.textContent)).toEqual(['1', '2']);
    expect([...container.querySelectorAll('.point-verses li')].map((e) => e.textContent)).toEqual([
      'Eph 2:8',
      'Rom 5:1',
    ]);
  });

  // Every letter-spaced line sets its Arabic run apart from the spacing, and only that run.
  it.each([
    ['the text-slide title', slide('text', 'b', 'Hymn ترنيمة', ''), null, '.text-title', 'ترنيمة'],
    ['the text-slide sub line', slide('text', 'b', '', 'ترنيمة الميلاد'), null, '.text-sub', 'ترنيمة الميلاد'],
    ['the reference line', slide('verse', 'b', 'يوحنا 3:16', 'SVD'), null, '.verse-ref', 'يوحنا 3:16 · '],
    ['the church name', slide('logo', '', '', ''), { churchName: 'كنيسة النعمة' }, '.church-name', 'كنيسة النعمة'],
    ['the summary title', { ...summary([{ text: 'a' }]), title: 'ملخص' }, null, '.summary-title', 'ملخص'],
    ['a summary verse', summary([{ text: 'a', verses: ['يوحنا 3:16'] }]), null, '.point-verses li', 'يوحنا 3:16'],
    ['the summary sub line', { ...summary([{ text: 'a' }]), sub: 'مباشر' }, null, '.summary-sub', 'مباشر'],
    ['a corner', slide('verse'), { corners: { tl: { kind: 'text', text: 'كنيسة' } } }, '.corner-text', 'كنيسة'],
  ])('draws the joined letters of %s without letter spacing', (_, s, look, selector, want) => {
    const { container } = render(<SlideView slide={s} look={look} />);
    const el = container.querySelector(selector)!;
    expect([...el.querySelectorAll('.joined')].map((e) => e.textContent)).toEqual([want]);
  });

  it('shows the idle look for a malformed slide and logs it once, then draws the next slide', async () => {
    const { bridge } = installBridge();
    const bad = summary([1, 2]);
    const { container, rerender } = render(<SlideView slide={bad} idleText="Nothing on screen" />);
    expect(container.querySelector('.slide')!.getAttribute('data-kind')).toBe('idle');
    rerender(<SlideView slide={bad} idleText="Nothing on screen" />);
    await vi.waitFor(() =>
      expect(bridge.invoke).toHaveBeenCalledWith('log_event', {
        level: 'error',
        message: expect.stringContaining('summary point 1 is not an object'),
      }),
    );
    expect(bridge.invoke).toHaveBeenCalledTimes(1);
    rerender(<SlideView slide={slide('verse', 'For God so loved')} />);
    expect(container.textContent).toContain('For God so loved');
  });

  it('keeps a slide that fails to draw from taking the page down', async () => {
    const { bridge } = installBridge();
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    const look = {
      get bgKind(): string {
        throw new Error('look unreadable');
      },
    };
    const first = slide('verse', 'Jesus wept.');
    const { container, rerender } = render(
      <div data-testid="page">
        <SlideView slide={first} look={look} />
      </div>,
    );
    expect(container.querySelector('.slide')!.getAttribute('data-kind')).toBe('idle');
    await vi.waitFor(() =>
      expect(bridge.invoke).toHaveBeenCalledWith('log_event', {
        level: 'error',
        message: expect.stringContaining('drawing failed: look unreadable'),
      }),
    );
    rerender(
      <div data-testid="page">
        <SlideView slide={slide('verse', 'Rejoice evermore.')} />
      </div>,
    );
    expect(container.textContent).toContain('Rejoice evermore.');
  });
});

describe('the look a slide is drawn in', () => {
  it('draws only colours and gradients that pass the paint grammar, wherever the look came from', () => {
    const box = (look: Record<string, unknown>) => {
      const { container } = render(<SlideView slide={slide('text')} look={look} />);
      const el = container.querySelector('.slide') as HTMLElement;
      const out = [
        el.style.getPropertyValue('--slide-fg'),
        el.style.getPropertyValue('--slide-accent'),
        el.style.background,
      ];
      cleanup();
      return out;
    };
    expect(box({ textColor: '#ffffff', accent: 'gold', gradient: 'linear-gradient(red, blue)' })).toEqual([
      '#ffffff',
      'gold',
      'linear-gradient(red, blue)',
    ]);
    const [fg, accent, background] = box({
      textColor: 'red; background: url(http://127.0.0.1:9/a.png)',
      accent: 'var(--x)',
      gradient: 'linear-gradient(red, blue), -webkit-image-set("http://127.0.0.1:9/a.png" 1x)',
    });
    expect([fg, accent]).toEqual(['', '']);
    expect(background).not.toMatch(/image-set|127\.0\.0\.1/);
    expect(background).toMatch(/^radial-gradient/);
  });
});
