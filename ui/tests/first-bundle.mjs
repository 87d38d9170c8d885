// The script the first screen waits for: the entry module of ui/dist and
// every module it imports statically. What only a project's screen uses
// loads with it (the terminal's engine with the first pane; the tabs, their
// drag-and-drop and split layouts, the file tree and the project rows'
// drag-and-drop with the first project) and the toast library after it, so
// none of it may be in there.
// node tests/first-bundle.mjs [DIST]
import { readFileSync, readdirSync } from 'node:fs';
import { join } from 'node:path';
import { check, exitWithResult } from './checks.mjs';

const dist = process.argv[2] ?? new URL('../dist', import.meta.url).pathname;
const assets = join(dist, 'assets');
const read = (name) => readFileSync(join(assets, name), 'utf8');

// Static imports of a built chunk: `import"./a.js"` and `from"./a.js"`;
// dynamic ones, `import("./a.js")`, are left out.
const staticImports = (code) =>
  [...code.matchAll(/(?:\bfrom|\bimport)\s*["']\.\/([^"']+\.js)["']/g)].map((m) => m[1]);

function firstBundle() {
  const html = readFileSync(join(dist, 'index.html'), 'utf8');
  const entry = html.match(/<script type="module"[^>]*src="\/assets\/([^"]+\.js)"/);
  if (!entry) throw new Error('index.html names no entry module');
  const seen = new Set();
  const todo = [entry[1]];
  while (todo.length > 0) {
    const name = todo.pop();
    if (seen.has(name)) continue;
    seen.add(name);
    todo.push(...staticImports(read(name)));
  }
  return seen;
}

// Each library by text that only its own code holds.
const kLateLibraries = [
  ['the terminal engine', 'xterm-helper-textarea'],
  ['the split-pane layout', 'mosaic-root'],
  ["the tabs' drag-and-drop", 'Cannot have two HTML5 backends'],
  ['the file tree', 'getItemInstance'],
  ['the toast library', 'data-sonner-toaster'],
  ["the project list's drag-and-drop", 'To pick up a draggable item'],
];

for (const [library, marker] of kLateLibraries) {
  await check(`the first screen's script holds none of ${library}`, () => {
    const first = firstBundle();
    const holders = readdirSync(assets).filter((f) => f.endsWith('.js') && read(f).includes(marker));
    if (holders.length === 0)
      throw new Error(`no chunk holds ${marker}: the marker no longer names ${library}`);
    const early = holders.filter((f) => first.has(f));
    if (early.length > 0) throw new Error(`loaded before the first screen: ${early.join(', ')}`);
  });
}

exitWithResult();
