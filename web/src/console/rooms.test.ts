// The console's rooms as the lint sees them (lint/rooms.js): the folders on the disk, the pages
// of the page table among them, and which imports between them it refuses.
import { mkdtempSync, mkdirSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { Linter } from 'eslint';
import tseslint from 'typescript-eslint';
import { describe, expect, it } from 'vitest';
import { consoleDir, readPages, readRooms, roomsRule } from '../../lint/rooms.js';
import { PAGES } from './pages';

const rooms = readRooms();
const pages = readPages();

describe('the rooms the lint reads', () => {
  it('are every folder of the console, the page table naming its pages among them', () => {
    expect(rooms).toEqual(expect.arrayContaining(['live', 'notes', 'projector', 'recording', 'setup']));
    expect(pages).toEqual(PAGES.map((p) => p.id));
  });

  it('stop the lint when a page of the table has no folder', () => {
    const dir = mkdtempSync(join(tmpdir(), 'rooms-'));
    mkdirSync(join(dir, 'live'));
    writeFileSync(join(dir, 'pages.ts'), "export const PAGES = [\n  { id: 'live' },\n  { id: 'hymns' },\n];\n");
    expect(() => readPages(dir)).toThrow('the page table names hymns without a folder of src/console/');
  });
});

describe('an import between rooms', () => {
  const linter = new Linter({ configType: 'flat' });
  const config = [
    {
      files: ['**/*.ts'],
      languageOptions: { parser: tseslint.parser },
      plugins: { orvane: { rules: { rooms: roomsRule(rooms, pages) } } },
      rules: { 'orvane/rooms': 'error' as const },
    },
  ];
  const problems = (file: string, code: string) =>
    linter.verify(code, config, { filename: join(consoleDir, file) }).map((m) => m.message);
  const PAGE = "A page never imports another page's folder: share the piece through ui/ or a typed slot.";

  it.each([
    ['a page, a page’s door', 'media/MediaPage.ts', "import { x } from '../live';", [PAGE]],
    ['a page, a page’s inner file', 'settings/a.ts', "import { x } from '../bibles/store';", [PAGE]],
    ['a page, re-exporting a page', 'look/a.ts', "export { x } from '../service/use';", [PAGE]],
    ['a page, another room’s door', 'live/LivePage.ts', "import { NotesPanel } from '../recording';", []],
    ['a page, the door by its name', 'media/a.ts', "import { showVideo } from '../projector/index';", []],
    [
      'a page, another room’s inner file',
      'settings/a.ts',
      "import { setupStore } from '../setup/use';",
      ["Reach console/setup/ through its door ('../setup'), not its inner file use."],
    ],
    ['a room, a page’s door', 'notes/store.ts', "import type { NotesHooks } from '../live';", []],
    [
      'a room, a page’s inner file',
      'recording/store.ts',
      "import type { TranscriptLine } from '../live/engine';",
      ["Reach console/live/ through its door ('../live'), not its inner file engine."],
    ],
    ['a room, its own files', 'recording/NotesPanel.ts', "import { recordingStore } from './use';", []],
    ['the console’s own files, inside any room', 'shell.ts', "import { LookStore } from './look/store';", []],
    [
      'a part outside the console, a room’s inner file',
      '../ui/a.ts',
      "const m = import('../console/media/roomAudio');",
      ["Reach console/media/ through its door ('../console/media'), not its inner file roomAudio."],
    ],
    ['pure logic beside a room’s name', 'service/a.ts', "import { x } from '../../lib/service/library';", []],
  ])('%s', (_what, file, code, expected) => {
    expect(problems(file, code)).toEqual(expected);
  });
});
