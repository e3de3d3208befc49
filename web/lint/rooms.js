// The console's rooms: every folder of src/console/ is one, entered from outside only through its
// door, its index.ts; a page (a row of the page table) never enters another page at all. The
// console's own files (src/console/*.ts[x], the hall) wire the rooms together and reach inside.
import fs from 'node:fs';
import path from 'node:path';

const here = path.dirname(new URL(import.meta.url).pathname);
export const consoleDir = path.resolve(here, '../src/console');

// Every folder of console/, read when the lint starts: a new folder is a room at once.
export function readRooms(dir = consoleDir) {
  return fs
    .readdirSync(dir, { withFileTypes: true })
    .filter((e) => e.isDirectory())
    .map((e) => e.name)
    .sort();
}

// The page table's ids, as pages.ts lists them (`{ id: 'live', ... }`, one row a page). Throws
// when a page has no folder, or the table cannot be read: the lint then stops at once.
export function readPages(dir = consoleDir, rooms = readRooms(dir)) {
  const table = fs.readFileSync(path.join(dir, 'pages.ts'), 'utf8');
  const rows = table.slice(table.indexOf('export const PAGES'));
  const ids = [...rows.matchAll(/\{\s*id:\s*'([^']+)'/g)].map((m) => m[1]);
  if (ids.length === 0) throw new Error(`lint: no page rows found in ${path.join(dir, 'pages.ts')}`);
  const missing = ids.filter((id) => !rooms.includes(id));
  if (missing.length > 0) {
    throw new Error(`lint: the page table names ${missing.join(', ')} without a folder of src/console/`);
  }
  return ids;
}

const DOORS = new Set(['', 'index', 'index.ts', 'index.tsx']);

// The room a path is in, and the rest of the path inside it; null outside every room.
function roomOf(file, rooms) {
  const rel = path.relative(consoleDir, file);
  if (rel.startsWith('..') || path.isAbsolute(rel)) return null;
  const [first, ...rest] = rel.split(path.sep);
  if (!rooms.includes(first)) return null; // a file of the hall, or no room at all
  return { room: first, inner: rest.join('/') };
}

export function roomsRule(rooms, pages) {
  return {
    meta: {
      type: 'problem',
      schema: [],
      messages: {
        page: "A page never imports another page's folder: share the piece through ui/ or a typed slot.",
        door: "Reach console/{{room}}/ through its door ('{{door}}'), not its inner file {{inner}}.",
      },
    },
    create(context) {
      const file = context.filename;
      const from = roomOf(file, rooms);
      // The hall (console/*.ts[x]) wires every room; it alone reaches inside.
      const inHall = from === null && path.dirname(file) === consoleDir;
      const check = (node, source) => {
        if (inHall || !source || typeof source.value !== 'string' || !source.value.startsWith('.')) return;
        const target = roomOf(path.resolve(path.dirname(file), source.value), rooms);
        if (target === null || (from !== null && target.room === from.room)) return;
        if (from !== null && pages.includes(from.room) && pages.includes(target.room)) {
          context.report({ node: source, messageId: 'page' });
        } else if (!DOORS.has(target.inner)) {
          const door = path.relative(path.dirname(file), path.join(consoleDir, target.room)).split(path.sep).join('/');
          context.report({ node: source, messageId: 'door', data: { room: target.room, door, inner: target.inner } });
        }
      };
      return {
        ImportDeclaration: (n) => check(n, n.source),
        ExportNamedDeclaration: (n) => check(n, n.source),
        ExportAllDeclaration: (n) => check(n, n.source),
        ImportExpression: (n) => check(n, n.source),
      };
    },
  };
}
