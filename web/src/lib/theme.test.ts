// @vitest-environment jsdom
import { describe, expect, it } from 'vitest';
import { KEYS, LEGACY_MODE_KEY, Prefs, type KeyValueStore } from './storage';
import {
  BUILT_IN_THEMES,
  NO_VARIABLES_MESSAGE,
  adoptCurrentTheme,
  applyMode,
  applyTheme,
  importTheme,
  importedThemeName,
  themeDots,
  registryUrl,
  safeValue,
  sanitiseTheme,
  saveUserTheme,
  storedMode,
  themeCss,
  userThemes,
  type Fetcher,
} from './theme';

function prefsOf(init: Record<string, string> = {}) {
  const data: Record<string, string> = { ...init };
  const store: KeyValueStore = {
    getItem: (k) => (k in data ? data[k] : null),
    setItem: (k, v) => {
      data[k] = v;
    },
    removeItem: (k) => {
      delete data[k];
    },
  };
  return { prefs: new Prefs(() => store), data };
}

describe('the sanitiser', () => {
  it.each([
    ['oklch(0.5 0.2 300)', true],
    ['var(--primary)', true],
    ['#ff0000', true],
    ['"Inter", sans-serif', true],
    ['url(https://evil.example/x.png)', false],
    ['URL (x)', false],
    ['expression(alert(1))', false],
    ['red; background: red', false],
    ['red } body { display: none', false],
    ['</style><script>alert(1)</script>', false],
    ['@import "x"', false],
    ['red /* swallow the rest', false],
    ['\\75rl(x)', false],
    ['x'.repeat(201), false],
    ['', false],
  ])('value %j passes: %s', (value, passes) => {
    expect(safeValue(value) !== null).toBe(passes);
  });

  it('drops bad names, caps the name, and never writes markup into the style element', () => {
    const t = sanitiseTheme({
      name: 'n'.repeat(70),
      light: {
        '--ok': 'red',
        ['--' + 'a'.repeat(65)]: 'red',
        ['--' + 'b'.repeat(64)]: 'blue',
        color: 'red',
        '--x}': 'red',
      },
      dark: { '--evil': '</style><img src=x onerror=alert(1)>', '--fine': '#000' },
    });
    expect(t.name).toHaveLength(60);
    expect(Object.keys(t.light)).toEqual(['--ok', '--' + 'b'.repeat(64)]);
    expect(t.dark).toEqual({ '--fine': '#000' });
    expect(sanitiseTheme({}).name).toBe('Custom');
    expect(sanitiseTheme(null)).toEqual({ name: 'Custom', light: {}, dark: {} });

    const { prefs } = prefsOf();
    applyTheme(document, prefs, { name: 'x', light: { '--a': 'red' }, dark: { '--b': 'url(x)' } });
    const el = document.getElementById('ui-theme')!;
    expect(el.tagName).toBe('STYLE');
    expect(el.textContent).toBe(':root {\n  --a: red;\n}\n');
    expect(el.children).toHaveLength(0);
  });

  it('writes both blocks in the stylesheet form', () => {
    expect(themeCss({ name: 'x', light: { '--a': '1' }, dark: { '--b': '2', '--c': '3' } })).toBe(
      ':root {\n  --a: 1;\n}\n.dark {\n  --b: 2;\n  --c: 3;\n}\n',
    );
  });
});

const noFetch: Fetcher = async () => {
  throw new Error('no network in this test');
};

describe('import', () => {
  it('reads a registry item: prefixes keys, the theme map under light and dark', async () => {
    const item = {
      name: 'Sunset',
      cssVars: { theme: { radius: '0.5rem' }, light: { primary: '#f00' }, dark: { '--radius': '1rem' } },
    };
    const r = await importTheme(JSON.stringify(item), noFetch);
    expect(r).toEqual({
      ok: true,
      theme: { name: 'Sunset', light: { '--radius': '0.5rem', '--primary': '#f00' }, dark: { '--radius': '1rem' } },
    });
  });

  it('reads pasted CSS from the root and dark blocks only', async () => {
    const css = `@layer base {\n :root { --primary: oklch(0.5 0.2 300); --x: url(y); }\n}\n.dark{ --primary: #111; }\n.other { --nope: red; }`;
    const r = await importTheme(css, noFetch);
    expect(r).toEqual({
      ok: true,
      theme: { name: 'Custom', light: { '--primary': 'oklch(0.5 0.2 300)' }, dark: { '--primary': '#111' } },
    });
    expect(await importTheme('--primary: red; --card: blue;', noFetch)).toEqual({
      ok: false,
      error: NO_VARIABLES_MESSAGE,
    });
    expect(await importTheme(':root { --a: url(x); }', noFetch)).toEqual({
      ok: false,
      error: 'No usable theme colours found.',
    });
    const bad = await importTheme('{"cssVars": ', noFetch);
    expect(bad.ok).toBe(false);
  });

  it('fetches a link as the registry item of its theme page', async () => {
    expect(registryUrl('https://tweakcn.com/themes/abc123?tab=code')).toBe('https://tweakcn.com/r/themes/abc123.json');
    expect(registryUrl('https://example.org/my.json')).toBe('https://example.org/my.json');
    const asked: string[] = [];
    const fetcher =
      (status: number, body: string): Fetcher =>
      async (url) => {
        asked.push(url);
        return { ok: status === 200, status, text: async () => body };
      };
    const item = { title: 'Ocean', cssVars: { light: { background: '#fff' } } };
    expect(await importTheme(' https://tweakcn.com/themes/ocean ', fetcher(200, JSON.stringify(item)))).toEqual({
      ok: true,
      theme: { name: 'Ocean', light: { '--background': '#fff' }, dark: {} },
    });
    expect(asked).toEqual(['https://tweakcn.com/r/themes/ocean.json']);
    expect(await importTheme('https://x.org/t', fetcher(404, ''))).toEqual({
      ok: false,
      error: 'Could not download the theme (404)',
    });
    expect(await importTheme('https://x.org/t', fetcher(200, '<html>'))).toEqual({
      ok: false,
      error: 'That link is not a shadcn theme.',
    });
  });
});

describe('the operator’s themes and the mode', () => {
  it('saves under unique names and replaces a theme of the same name', () => {
    const { prefs } = prefsOf();
    let list = saveUserTheme(prefs, [], { name: 'Graphite', light: { '--a': '1' }, dark: {} });
    list = saveUserTheme(prefs, list, { name: 'Graphite', light: { '--a': '2' }, dark: {} });
    expect(list.map((t) => t.name)).toEqual(['Graphite 2', 'Graphite 3']);
    list = saveUserTheme(prefs, list, { name: 'Mine', light: { '--a': '1' }, dark: {} });
    list = saveUserTheme(prefs, list, { name: 'Mine', light: { '--a': '9' }, dark: {} });
    expect(list.filter((t) => t.name === 'Mine')).toEqual([{ name: 'Mine', light: { '--a': '9' }, dark: {} }]);
    expect(userThemes(prefs)).toEqual(list);
  });

  it('reads back only arrays of sanitised themes, and adopts an unknown current theme', () => {
    const { prefs } = prefsOf({ [KEYS.uiThemes]: '{"not": "a list"}' });
    expect(userThemes(prefs)).toEqual([]);
    const { prefs: p2 } = prefsOf({ [KEYS.uiThemes]: JSON.stringify([{ name: 'A', light: { '--a': 'url(x)' } }]) });
    expect(userThemes(p2)).toEqual([{ name: 'A', light: {}, dark: {} }]);
    const adopted = adoptCurrentTheme(p2, { name: 'Lost', light: {}, dark: {} }, userThemes(p2));
    expect(adopted.map((t) => t.name)).toEqual(['A', 'Lost']);
    expect(adoptCurrentTheme(p2, BUILT_IN_THEMES[2], adopted)).toBe(adopted);
  });

  it.each([
    [{ [KEYS.uiMode]: 'blue' }, 'dark'],
    [{ [LEGACY_MODE_KEY]: 'light' }, 'light'],
    [{ [KEYS.uiMode]: '', [LEGACY_MODE_KEY]: 'light' }, 'light'],
    [{ [KEYS.uiMode]: 'light', [LEGACY_MODE_KEY]: 'dark' }, 'light'],
    [{}, 'dark'],
  ])('stored %j gives %s', (init, mode) => {
    const { prefs, data } = prefsOf(init as Record<string, string>);
    expect(storedMode(prefs)).toBe(mode);
    applyMode(document, prefs, storedMode(prefs));
    expect(document.documentElement.classList.contains('dark')).toBe(mode === 'dark');
    expect(data[KEYS.uiMode]).toBe(mode);
  });

  it('offers the four built-in themes in order', () => {
    expect(BUILT_IN_THEMES.map((t) => t.name)).toEqual(['Default', 'Midnight blue', 'Graphite', 'Royal purple']);
  });
});

describe('the name of an imported theme', () => {
  const imported = (name: string) => ({ name, light: { '--primary': 'red' }, dark: {} });
  it.each([
    ['  Easter  ', 'Ocean', [], 'Easter'],
    ['', 'Ocean', [], 'Ocean'],
    ['', 'Custom', [], 'Custom'],
    ['', 'Custom', ['Custom', 'Custom 2'], 'Custom 3'],
  ])('typed "%s", imported "%s", users %o: %s', (typed, name, users, want) => {
    expect(importedThemeName(typed, imported(name), users.map(imported))).toBe(want);
  });

  it('colour dots come from the dark map, else the light one, and leave out what is unset', () => {
    expect(themeDots({ name: 'x', light: { '--primary': 'a', '--accent': 'c' }, dark: { '--primary': 'b' } })).toEqual([
      'b',
      'c',
    ]);
  });
});
