// Feeds every stream of the corpus to the shadow terminal (through the
// dumper given as the first argument) and to xterm.js's headless build with
// the Unicode 11 widths the interface switches on, and compares the screen
// cell by cell, the cursor and the active screen: at two sizes, and across a
// resize followed by a redraw, as a program does on SIGWINCH.
import { spawn } from 'node:child_process';
import { createInterface } from 'node:readline';
import xterm from '@xterm/headless';
import unicode11 from '@xterm/addon-unicode11';
import { corpus } from './corpus.mjs';

const kSizes = [
  [80, 24],
  [50, 12],
];

const encoder = new TextEncoder();
const bytesOf = (piece) => (typeof piece === 'string' ? encoder.encode(piece) : Uint8Array.from(piece));

// The runs: [name, [[cols, rows], ...steps]]; a step is bytes or a size.
function runs() {
  const out = [];
  for (const { name, stream } of corpus) {
    const bytes = stream.map(bytesOf);
    for (const size of kSizes) out.push([`${name} ${size.join('x')}`, size, bytes]);
    const [a, b] = kSizes;
    out.push([`${name} ${a.join('x')} resized to ${b.join('x')}`, a, [...bytes, b, bytesOf('\x1b[H\x1b[2J'), ...bytes]]);
  }
  return out;
}

async function xtermState([cols, rows], steps) {
  const term = new xterm.Terminal({ cols, rows, scrollback: 1000, allowProposedApi: true });
  term.loadAddon(new unicode11.Unicode11Addon());
  term.unicode.activeVersion = '11';
  for (const step of steps) {
    if (step instanceof Uint8Array) await new Promise((done) => term.write(step, done));
    else term.resize(step[0], step[1]);
  }
  const buffer = term.buffer.active;
  const cells = [];
  for (let r = 0; r < term.rows; ++r) {
    const line = buffer.getLine(buffer.baseY + r);
    const row = [];
    for (let c = 0; c < term.cols; ++c) {
      const cell = line.getCell(c);
      row.push([cell.getWidth() === 0 ? cell.getChars() : cell.getChars() || ' ', cell.getWidth()]);
    }
    cells.push(row);
  }
  const state = { cells, cursor: [buffer.cursorY, Math.min(buffer.cursorX, term.cols - 1)], alt: buffer.type === 'alternate' };
  term.dispose();
  return state;
}

function shadowStates(dumper, all) {
  const child = spawn(dumper, [], { stdio: ['pipe', 'pipe', 'inherit'] });
  const lines = createInterface({ input: child.stdout });
  const states = [];
  lines.on('line', (line) => states.push(JSON.parse(line)));
  const hex = (b) => Buffer.from(b).toString('hex');
  for (const [, size, steps] of all) {
    child.stdin.write(`T ${size[0]} ${size[1]}\n`);
    for (const step of steps) child.stdin.write(step instanceof Uint8Array ? `W ${hex(step)}\n` : `R ${step[0]} ${step[1]}\n`);
    child.stdin.write('D\n');
  }
  child.stdin.end();
  return new Promise((resolve, reject) => {
    child.on('error', reject);
    child.on('close', (code) => (code === 0 ? resolve(states) : reject(new Error(`dumper exited with ${code}`))));
  });
}

const show = (row) => row.map(([text, width]) => (width === 0 ? '' : text)).join('').trimEnd();
const firstCellDiff = (a, b) => {
  const c = a.findIndex(([t, w], i) => t !== b[i][0] || w !== b[i][1]);
  return `column ${c}: shadow ${JSON.stringify(a[c])}, xterm ${JSON.stringify(b[c])}`;
};
const cellsEqual = (a, b) => a.length === b.length && a.every(([t, w], i) => t === b[i][0] && w === b[i][1]);

const all = runs();
const shadow = await shadowStates(process.argv[2], all);
let rowsTotal = 0;
let rowsEqual = 0;
let failed = 0;
for (let i = 0; i < all.length; ++i) {
  const [name, size, steps] = all[i];
  const want = await xtermState(size, steps);
  const got = shadow[i];
  const problems = [];
  for (let r = 0; r < want.cells.length; ++r) {
    ++rowsTotal;
    if (got.cells[r] && cellsEqual(got.cells[r], want.cells[r])) ++rowsEqual;
    else if (problems.length < 3)
      problems.push(`row ${r}: shadow ${JSON.stringify(got.cells[r] ? show(got.cells[r]) : null)}, xterm ${JSON.stringify(show(want.cells[r]))}` +
        (got.cells[r] && show(got.cells[r]) === show(want.cells[r]) ? ` (same text; ${firstCellDiff(got.cells[r], want.cells[r])})` : ''));
  }
  // DIFF_SHOW=name prints both screens of that run whole.
  if (problems.length > 0 && process.env.DIFF_SHOW && name.startsWith(process.env.DIFF_SHOW))
    for (let r = 0; r < want.cells.length; ++r)
      problems.push(`${String(r).padStart(3)} ${show(got.cells[r] ?? [])}\n    ${show(want.cells[r])}`);
  if (got.cells.length !== want.cells.length) problems.push(`rows: shadow ${got.cells.length}, xterm ${want.cells.length}`);
  if (got.cursor.join() !== want.cursor.join()) problems.push(`cursor: shadow ${got.cursor}, xterm ${want.cursor}`);
  if (got.alt !== want.alt) problems.push(`alternate screen: shadow ${got.alt}, xterm ${want.alt}`);
  if (problems.length > 0) {
    ++failed;
    console.log(`DIFFERS ${name}\n  ${problems.join('\n  ')}`);
  }
}
console.log(`${all.length - failed} of ${all.length} runs equal; ${rowsEqual} of ${rowsTotal} rows (${((100 * rowsEqual) / rowsTotal).toFixed(1)} %)`);
process.exit(failed === 0 ? 0 : 1);
