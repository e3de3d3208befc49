// The pages' lint: the layers hold. No import cycle (type imports count), the hooks rules, pure
// logic (lib/) never reaching the console, no page folder importing another's (a shared piece
// lives in ui/, a page reaches another page through a typed slot), and only bridge/ touching the
// shell's channel on the web view's window. Run by the format stage of scripts/test.
import importPlugin from 'eslint-plugin-import';
import reactHooks from 'eslint-plugin-react-hooks';
import tseslint from 'typescript-eslint';
import importsAsValues from './lint/parser.js';

// The page table's ids, each a folder of console/.
const PAGES = ['live', 'service', 'media', 'look', 'bibles', 'settings'];

const otherPages = (page) =>
  PAGES.filter((p) => p !== page).map((p) => ({
    group: [`**/console/${p}`, `**/console/${p}/**`, `../${p}`, `../${p}/**`],
    message: `A page never imports another page's folder: share the piece through ui/ or a typed slot.`,
  }));

const shellChannel = [
  {
    selector: "MemberExpression[property.name='__orvane']",
    message: 'Only bridge/ reaches the shell through window.__orvane.',
  },
  {
    selector: "MemberExpression[property.name='webkit']",
    message: 'Only bridge/ reaches the web view itself.',
  },
];

export default tseslint.config(
  { ignores: ['dist/**', 'node_modules/**', 'public/**'] },
  {
    files: ['src/**/*.{ts,tsx}', 'vite.config.ts'],
    languageOptions: { parser: importsAsValues, ecmaVersion: 2022, sourceType: 'module' },
    plugins: { import: importPlugin, 'react-hooks': reactHooks, '@typescript-eslint': tseslint.plugin },
    settings: {
      'import/resolver': { node: { extensions: ['.ts', '.tsx', '.js'] } },
      'import/extensions': ['.ts', '.tsx', '.js'],
    },
    linterOptions: { reportUnusedDisableDirectives: 'error' },
    rules: {
      'import/no-cycle': ['error', { allowUnsafeDynamicCyclicDependency: false }],
      'react-hooks/rules-of-hooks': 'error',
      'react-hooks/exhaustive-deps': 'error',
      'no-restricted-syntax': ['error', ...shellChannel],
    },
  },
  {
    files: ['src/lib/**/*.{ts,tsx}'],
    rules: {
      'no-restricted-imports': [
        'error',
        {
          patterns: [
            { group: ['**/console', '**/console/**'], message: 'lib/ is pure logic: it never imports console/.' },
          ],
        },
      ],
    },
  },
  ...PAGES.map((page) => ({
    files: [`src/console/${page}/**/*.{ts,tsx}`],
    rules: { 'no-restricted-imports': ['error', { patterns: otherPages(page) }] },
  })),
  {
    files: ['src/bridge/**', 'src/testing/**', 'src/**/*.test.{ts,tsx}', 'src/**/*.test-helper.ts'],
    rules: { 'no-restricted-syntax': 'off' },
  },
);
