// The pages' lint: the layers hold. No import cycle (type imports count), the hooks rules, pure
// logic (lib/) never reaching the console, the console's rooms, only bridge/ touching the shell's
// channel on the web view's window, and only the screen showing a verse. Run by the format stage
// of scripts/test.
//
// The rooms (lint/rooms.js): every folder of src/console/ is a room, read from the disk when the
// lint starts, and the page table's ids (pages.ts) are the pages among them; the lint stops if a
// page has no folder. A room is entered from outside only through its door, its index.ts, which
// exports just what the other rooms use; files inside a room import each other freely. A page
// never imports another page, not even through its door: a shared piece lives in ui/, a page
// reaches another page through a typed slot. A page may reach the console's other rooms (its
// parts that are not pages: notes, projector, recording, setup) through their doors, and those
// may reach a page's door (the Live page's hook types). The console's own files at the top of
// src/console/ (the shell, the page table, the app) wire the rooms together and reach inside.
//
// With the types (the project service over tsconfig.json): no promise left floating or passed
// where nothing awaits it, no unused variable, and no export nobody imports.
import importPlugin from 'eslint-plugin-import';
import reactHooks from 'eslint-plugin-react-hooks';
import tseslint from 'typescript-eslint';
import importsAsValues from './lint/parser.js';
import { readPages, readRooms, roomsRule } from './lint/rooms.js';

const ROOMS = readRooms();
const PAGES = readPages(undefined, ROOMS);
const orvane = { rules: { rooms: roomsRule(ROOMS, PAGES) } };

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

// The screen keeps the record of the verse on the wall that Take down and the swaps act on: a
// verse reaches the output only through it.
const throughTheScreen = [
  {
    selector: "CallExpression[arguments.0.value='show_verse']",
    message: 'A verse goes on the output through the screen (console/screen.ts, showVerse).',
  },
];

export default tseslint.config(
  { ignores: ['dist/**', 'node_modules/**', 'public/**'] },
  {
    files: ['src/**/*.{ts,tsx}', 'vite.config.ts'],
    languageOptions: { parser: importsAsValues, ecmaVersion: 2022, sourceType: 'module' },
    plugins: {
      import: importPlugin,
      'react-hooks': reactHooks,
      '@typescript-eslint': tseslint.plugin,
      orvane,
    },
    settings: {
      'import/resolver': { node: { extensions: ['.ts', '.tsx', '.js'] } },
      'import/extensions': ['.ts', '.tsx', '.js'],
    },
    linterOptions: { reportUnusedDisableDirectives: 'error' },
    rules: {
      'import/no-cycle': ['error', { allowUnsafeDynamicCyclicDependency: false }],
      'react-hooks/rules-of-hooks': 'error',
      'react-hooks/exhaustive-deps': 'error',
      'no-restricted-syntax': ['error', ...shellChannel, ...throughTheScreen],
      'orvane/rooms': 'error',
      '@typescript-eslint/no-unused-vars': [
        'error',
        { argsIgnorePattern: '^_', varsIgnorePattern: '^_', caughtErrorsIgnorePattern: '^_' },
      ],
    },
  },
  {
    files: ['src/**/*.{ts,tsx}'],
    languageOptions: { parserOptions: { projectService: true, tsconfigRootDir: import.meta.dirname } },
    rules: {
      '@typescript-eslint/no-floating-promises': 'error',
      '@typescript-eslint/no-misused-promises': 'error',
      // The benchmarks and the catalog check import the pages' pure logic too.
      'import/no-unused-modules': [
        'error',
        {
          unusedExports: true,
          src: ['src/**/*.{ts,tsx}', '../bench/**/*.ts', '../tools/*.ts'],
          // Compile-time checks of the bridge's types, read by tsc alone.
          ignoreExports: ['src/bridge/types.check.ts'],
        },
      ],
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
  {
    files: ['src/console/screen.ts'],
    rules: { 'no-restricted-syntax': ['error', ...shellChannel] },
  },
  {
    files: ['src/bridge/**', 'src/testing/**', 'src/**/*.test.{ts,tsx}', 'src/**/*.test-helper.ts'],
    rules: { 'no-restricted-syntax': 'off' },
  },
);
