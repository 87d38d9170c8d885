// The script the first screen waits for: the entry module of ui/dist and
// every module it imports statically. The terminal's engine loads with the
// first pane, so none of it may be in there.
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

// Text that only the terminal engine's own code holds.
const kTerminalMarker = 'xterm-helper-textarea';

await check("the first screen's script holds none of the terminal engine", () => {
  const first = firstBundle();
  const holders = readdirSync(assets).filter((f) => f.endsWith('.js') && read(f).includes(kTerminalMarker));
  if (holders.length === 0)
    throw new Error(`no chunk holds ${kTerminalMarker}: the marker no longer names the engine`);
  const early = holders.filter((f) => first.has(f));
  if (early.length > 0) throw new Error(`loaded before the first screen: ${early.join(', ')}`);
});

exitWithResult();
