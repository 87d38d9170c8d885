// Feeds every stream of the corpus to the shadow terminal (through the
// dumper given as the first argument) and, run through the output filter as
// a session does, to xterm.js's headless build with the Unicode 11 widths
// the interface switches on; compares the screen and the scrollback cell by
// cell (text, width, colours, attributes, hyperlink), which rows wrap, the
// cursor, the active screen and the modes: at two sizes, across a resize
// followed by a redraw, as a program does on SIGWINCH, and across a resize
// that nothing redraws, midway or at the end.
//
// Then the catch-up: an xterm.js that parsed the first part of a stream,
// then the shadow terminal's catch-up taken later, then the rest, must end
// with the buffer (scrollback included), cursor and modes of one that
// parsed every byte.
import xterm from '@xterm/headless';
import unicode11 from '@xterm/addon-unicode11';
import serialize from '@xterm/addon-serialize';
import { corpus, harshStream } from './corpus.mjs';
import { hex, runDumper } from './dumper.mjs';

const kSizes = [
  [80, 24],
  [50, 12],
];

const encoder = new TextEncoder();
const bytesOf = (piece) => (typeof piece === 'string' ? encoder.encode(piece) : Uint8Array.from(piece));

// The stream's pieces with a resize in the middle: between two pieces, or
// inside the only one.
function midway(bytes, size) {
  if (bytes.length === 0) return [size];
  if (bytes.length >= 2) {
    const half = Math.floor(bytes.length / 2);
    return [...bytes.slice(0, half), size, ...bytes.slice(half)];
  }
  const half = Math.floor(bytes[0].length / 2);
  return [bytes[0].slice(0, half), size, bytes[0].slice(half)];
}

// The runs: [name, size, steps, stream]; a step is bytes or a size.
function runs() {
  const out = [];
  for (const { name, stream } of corpus) {
    const bytes = stream.map(bytesOf);
    for (const size of kSizes) out.push([`${name} ${size.join('x')}`, size, bytes, name]);
    const [a, b] = kSizes;
    out.push([`${name} ${a.join('x')} resized to ${b.join('x')}`, a, [...bytes, b, bytesOf('\x1b[H\x1b[2J'), ...bytes], name]);
    for (const [from, to] of [
      [a, b],
      [b, a],
    ]) {
      const resized = `${name} ${from.join('x')} resized to ${to.join('x')}`;
      out.push([`${resized} midway`, from, midway(bytes, to), name]);
      out.push([`${resized} at the end`, from, [...bytes, to], name]);
    }
  }
  // Harsh streams at one size and across a resize: measured as a whole,
  // not run by run. DIFF_HARSH=FROM-TO measures another range of seeds.
  const [from, to] = (process.env.DIFF_HARSH ?? '1-200').split('-').map(Number);
  for (let seed = from; seed <= to; ++seed) {
    const bytes = harshStream(seed).map(bytesOf);
    const name = `harsh ${seed}`;
    out.push([name, kSizes[0], bytes, name]);
    out.push([`${name} resized midway`, kSizes[0], midway(bytes, kSizes[1]), name]);
  }
  return out;
}

// Where the bytes stop being whole UTF-8 characters: a session holds an
// unfinished one back for the next batch, as xterm.js drops a character
// split between two writes.
function wholeCharacters(bytes) {
  const n = bytes.length;
  for (let back = 1; back <= Math.min(3, n); ++back) {
    const b = bytes[n - back];
    if ((b & 0xc0) === 0x80) continue;
    const length = b >= 0xf0 && b <= 0xf4 ? 4 : b >= 0xe0 && b <= 0xef ? 3 : b >= 0xc2 && b <= 0xdf ? 2 : 1;
    return length > back ? n - back : n;
  }
  return n;
}

// Writes filtered output in batches as a session sends them; drop() forgets
// an unfinished character, as going behind does.
function batchWriter(term) {
  let held = new Uint8Array(0);
  return {
    write(bytes) {
      const all = new Uint8Array(held.length + bytes.length);
      all.set(held);
      all.set(bytes, held.length);
      const whole = wholeCharacters(all);
      if (whole > 0) term.write(all.slice(0, whole));
      held = all.slice(whole);
    },
    drop() {
      held = new Uint8Array(0);
    },
    end() {
      if (held.length > 0) term.write(held);
      held = new Uint8Array(0);
    },
  };
}

const kScrollback = 1000;
const kMouse = { none: 0, x10: 9, vt200: 1000, drag: 1002, any: 1003 };
const kMouseEncoding = { DEFAULT: 0, SGR: 1006, SGR_PIXELS: 1016 };

function newTerminal(cols, rows) {
  const term = new xterm.Terminal({
    cols,
    rows,
    scrollback: kScrollback,
    allowProposedApi: true,
    // Harsh streams make it log each sequence it cannot parse.
    logLevel: 'off',
  });
  term.loadAddon(new unicode11.Unicode11Addon());
  term.unicode.activeVersion = '11';
  return term;
}

// A colour as the dumper writes it: the mode in the top byte, then the
// value; a palette colour keeps only its index, as drawing does.
const kP256 = 0x2000000;
const color = (mode, value) => (mode === 0 ? 0 : (mode >>> 0) + (mode <= kP256 ? value & 0xff : value));

function cellState(term, cell) {
  const text = cell.getWidth() === 0 ? cell.getChars() : cell.getChars() || ' ';
  const ext = cell.hasExtendedAttrs() ? cell.extended : null;
  const flags =
    (cell.isBold() ? 1 : 0) |
    (cell.isDim() ? 2 : 0) |
    (cell.isItalic() ? 4 : 0) |
    (cell.isBlink() ? 8 : 0) |
    (cell.isInverse() ? 16 : 0) |
    (cell.isInvisible() ? 32 : 0) |
    (cell.isStrikethrough() ? 64 : 0) |
    (cell.isOverline() ? 128 : 0);
  // The style as stored: a hyperlink's cells report a dashed one.
  const kUnderlineFlag = 0x10000000;
  const underline = cell.fg & kUnderlineFlag ? (ext ? (ext._ext >> 26) & 7 : 1) : 0;
  let underlineColor = 0;
  // An underline colour shows only on underlined text; never set reads as all ones.
  if (underline !== 0 && ext && ext.underlineColor !== -1 && ext.underlineColor !== 0x3ffffff)
    underlineColor = color(ext.underlineColor & 0x3000000, ext.underlineColor & 0xffffff);
  // xterm.js forgets a hyperlink's address once the row that opened it is
  // gone (trimmed, or on an alternate screen left); such cells are skipped.
  const urlId = cell.extended?.urlId ?? 0;
  const link = urlId ? (term._core._oscLinkService.getLinkData(urlId)?.uri ?? null) : '';
  return [
    text,
    cell.getWidth(),
    color(cell.getFgColorMode(), cell.getFgColor()),
    color(cell.getBgColorMode(), cell.getBgColor()),
    underlineColor,
    flags,
    underline,
    link,
  ];
}

function modesOf(term) {
  const m = term.modes;
  const core = term._core;
  return {
    mouse: kMouse[m.mouseTrackingMode],
    mouseEncoding: kMouseEncoding[core.coreMouseService.activeEncoding],
    scroll: [core.buffer.scrollTop, core.buffer.scrollBottom],
    appCursor: m.applicationCursorKeysMode,
    appKeypad: m.applicationKeypadMode,
    bracketedPaste: m.bracketedPasteMode,
    insert: m.insertMode,
    origin: m.originMode,
    autowrap: m.wraparoundMode,
    reverseWrap: m.reverseWraparoundMode,
    sendFocus: m.sendFocusMode,
    cursorHidden: core.coreService.isCursorHidden,
  };
}

function rowsOf(term, from, to) {
  const buffer = term.buffer.active;
  const cells = [];
  const wrapped = [];
  for (let r = from; r < to; ++r) {
    const line = buffer.getLine(r);
    const row = [];
    for (let c = 0; c < term.cols; ++c) row.push(cellState(term, line.getCell(c)));
    cells.push(row);
    wrapped.push(line.isWrapped);
  }
  return [cells, wrapped];
}

function screenOf(term) {
  const buffer = term.buffer.active;
  const [cells, wrapped] = rowsOf(term, buffer.baseY, buffer.baseY + term.rows);
  const [scrollback, scrollbackWrapped] = rowsOf(term, 0, buffer.baseY);
  return {
    cells,
    wrapped,
    scrollback,
    scrollbackWrapped,
    cursor: [buffer.cursorY, Math.min(buffer.cursorX, term.cols - 1)],
    alt: buffer.type === 'alternate',
    modes: modesOf(term),
  };
}

async function xtermState([cols, rows], steps) {
  const term = newTerminal(cols, rows);
  const writer = batchWriter(term);
  // Writes are queued in order; only a resize waits for them to be parsed.
  const parsed = () => new Promise((done) => term.write('', done));
  for (const step of steps) {
    if (step instanceof Uint8Array) writer.write(step);
    else {
      await parsed();
      term.resize(step[0], step[1]);
    }
  }
  writer.end();
  await parsed();
  const state = screenOf(term);
  term.dispose();
  return state;
}

// Per run: the shadow terminal's state at the end, and the steps as the
// output filter passes them to the interface.
async function shadowStates(dumper, all) {
  const answers = await runDumper(dumper, (send) => {
    for (const [, size, steps] of all) {
      send(`T ${size[0]} ${size[1]}\nS ${kScrollback}\n`);
      for (const step of steps) send(step instanceof Uint8Array ? `F ${hex(step)}\n` : `R ${step[0]} ${step[1]}\n`);
      send('D\n');
    }
  });
  let k = 0;
  return all.map(([, , steps]) => {
    const filtered = steps.map((step) => (step instanceof Uint8Array ? Uint8Array.from(Buffer.from(answers[k++].filtered, 'hex')) : step));
    return { state: answers[k++], filtered };
  });
}

const show = (row) =>
  row
    .map(([text, width]) => (width === 0 ? '' : text))
    .join('')
    .trimEnd();
const cellEqual = (a, b) => a.length === b.length && a.every((v, i) => v === b[i] || (i === 7 && b[i] === null));
const firstCellDiff = (a, b) => {
  const c = a.findIndex((cell, i) => !cellEqual(cell, b[i]));
  return `column ${c}: shadow ${JSON.stringify(a[c])}, xterm ${JSON.stringify(b[c])}`;
};
const cellsEqual = (a, b) => a.length === b.length && a.every((cell, i) => cellEqual(cell, b[i]));
const modesDiff = (a, b) =>
  Object.keys(b)
    .filter((k) => JSON.stringify(a[k]) !== JSON.stringify(b[k]))
    .map((k) => `${k}: ${JSON.stringify(a[k])} against ${JSON.stringify(b[k])}`);

// Rows compared, and those equal, by kind of stream and run.
const tally = {};
const count = (kind, equal) => {
  tally[kind] ??= [0, 0];
  tally[kind][0] += 1;
  if (equal) tally[kind][1] += 1;
};
const kindsOf = (name, stream) => {
  const kinds = ['all'];
  if (stream.startsWith('recorded')) kinds.push('real programs');
  else if (stream.startsWith('fuzzed')) kinds.push('fuzzed');
  else if (stream.startsWith('harsh')) kinds.push('harsh fuzzed');
  if (/ (midway|at the end)$/.test(name)) kinds.push('across a resize');
  if (stream.startsWith('recorded') && / (midway|at the end)$/.test(name)) kinds.push('real programs across a resize');
  return kinds;
};

const all = runs();
const shadow = await shadowStates(process.argv[2], all);
// The filtered pieces of each stream at each size, for the catch-ups.
const filteredOf = new Map();
let failed = 0;
for (let i = 0; i < all.length; ++i) {
  const [name, size, steps, stream] = all[i];
  const { state: got, filtered } = shadow[i];
  if (steps.every((step) => step instanceof Uint8Array)) filteredOf.set(`${stream} ${size.join('x')}`, filtered);
  const want = await xtermState(size, filtered);
  const problems = [];
  const compareRows = (what, gotRows, wantRows) => {
    for (let r = 0; r < wantRows.length; ++r) {
      const equal = gotRows[r] !== undefined && cellsEqual(gotRows[r], wantRows[r]);
      for (const kind of kindsOf(name, stream)) {
        count(kind, equal);
        if (what === 'row') count(`${kind}, screen only`, equal);
      }
      if (!equal && problems.length < 3)
        problems.push(
          `${what} ${r}: shadow ${JSON.stringify(gotRows[r] ? show(gotRows[r]) : null)}, xterm ${JSON.stringify(show(wantRows[r]))}` +
            (gotRows[r] && show(gotRows[r]) === show(wantRows[r]) ? ` (same text; ${firstCellDiff(gotRows[r], wantRows[r])})` : ''),
        );
    }
  };
  compareRows('row', got.cells, want.cells);
  compareRows('scrollback row', got.scrollback, want.scrollback);
  // DIFF_SHOW=name prints both screens of that run whole.
  if (problems.length > 0 && process.env.DIFF_SHOW && name.startsWith(process.env.DIFF_SHOW))
    for (let r = 0; r < want.cells.length; ++r)
      problems.push(`${String(r).padStart(3)} ${show(got.cells[r] ?? [])}\n    ${show(want.cells[r])}`);
  if (got.cells.length !== want.cells.length) problems.push(`rows: shadow ${got.cells.length}, xterm ${want.cells.length}`);
  if (got.scrollback.length !== want.scrollback.length)
    problems.push(`scrollback rows: shadow ${got.scrollback.length}, xterm ${want.scrollback.length}`);
  if (got.cursor.join() !== want.cursor.join()) problems.push(`cursor: shadow ${got.cursor}, xterm ${want.cursor}`);
  if (got.alt !== want.alt) problems.push(`alternate screen: shadow ${got.alt}, xterm ${want.alt}`);
  const wrapsOf = (a, b) => a.map((w, r) => (w !== b[r] ? r : -1)).filter((r) => r >= 0);
  const wraps = wrapsOf(want.wrapped, got.wrapped);
  if (wraps.length > 0) problems.push(`wrapped rows differ: ${wraps.join(', ')}`);
  const scrollbackWraps = wrapsOf(want.scrollbackWrapped, got.scrollbackWrapped);
  if (scrollbackWraps.length > 0) problems.push(`wrapped scrollback rows differ: ${scrollbackWraps.slice(0, 10).join(', ')}`);
  problems.push(...modesDiff(got.modes, want.modes).map((d) => `mode ${d}`));
  if (problems.length > 0 && stream.startsWith('harsh')) {
    if (process.env.DIFF_HARSH_SHOW) console.log(`HARSH DIFFERS ${name}\n  ${problems.join('\n  ')}`);
  } else if (problems.length > 0) {
    ++failed;
    console.log(`DIFFERS ${name}\n  ${problems.join('\n  ')}`);
  }
}
console.log(`${all.length - failed} of ${all.length} runs equal`);
for (const [kind, [total, equal]] of Object.entries(tally))
  console.log(`  rows equal, ${kind}: ${equal} of ${total} (${((100 * equal) / total).toFixed(2)} %)`);
// What is left on harsh streams is the interface's emulator's own faults.
const kHarshRowsEqual = 0.995;
const [harshTotal, harshEqual] = tally['harsh fuzzed'] ?? [0, 0];
if (harshTotal > 0 && harshEqual < kHarshRowsEqual * harshTotal) {
  console.log(`harsh fuzzed rows equal below ${100 * kHarshRowsEqual} %`);
  ++failed;
}

// ---- the catch-up ----

// Each stream at each size: the page parses the first third, falls behind,
// and takes the catch-up at the first step past two thirds where the shadow
// terminal is at rest (else at the end); then the rest.
function catchUpRuns() {
  const out = [];
  for (const { name, stream } of corpus) {
    const bytes = stream.map(bytesOf);
    for (const size of kSizes) {
      for (const [from, to] of [
        [0, 1],
        [1 / 3, 2 / 3],
      ])
        out.push({
          name: `${name} ${size.join('x')} behind from ${from.toFixed(2)}`,
          stream: name,
          size,
          steps: bytes,
          behind: Math.floor(bytes.length * from),
          at: Math.max(1, Math.floor(bytes.length * to)),
        });
    }
  }
  return out;
}

async function shadowCatchUps(dumper, runs) {
  const answers = await runDumper(dumper, (send) => {
    for (const run of runs) {
      send(`T ${run.size[0]} ${run.size[1]}\nS ${kScrollback}\n`);
      run.steps.forEach((step, i) => {
        if (i === run.behind) send(`H ${kScrollback}\n`);
        send(`W ${hex(step)}\n`);
        if (i + 1 >= run.at) send('C\n');
      });
    }
  });
  // Per run, the catch-ups after steps at-1 .. end.
  let k = 0;
  return runs.map((run) => answers.slice(k, (k += run.steps.length - run.at + 1)));
}

async function fullState(term) {
  await new Promise((done) => term.write('', done));
  const addon = new serialize.SerializeAddon();
  term.loadAddon(addon);
  const state = {
    text: addon.serialize({ scrollback: kScrollback }),
    ...screenOf(term),
  };
  term.dispose();
  return state;
}

// Streams whose catch-up is known not to give xterm.js's buffer exactly: a
// lone zero-width character or a wide character's half at the margin of a
// wrapped row, which no drawing sequence puts back, and rows xterm.js leaves
// with half of a wide character after insert and delete. A difference in
// any other stream fails the test.
const kKnownCatchUpDifferences = new Set(process.env.DIFF_NO_KNOWN ? [] : [
  'erase, insert and delete split no wide character',
  ...[1, 8, 10, 12, 19, 20, 21, 23, 24].map((n) => `fuzzed ${n}`),
  'fuzzed looks 4',
]);

const runsC = catchUpRuns();
const catchUps = await shadowCatchUps(process.argv[2], runsC);
let failedC = 0;
let knownC = 0;
let bytesRaw = 0;
let bytesCaughtUp = 0;
for (let i = 0; i < runsC.length; ++i) {
  const run = runsC[i];
  const choices = catchUps[i];
  let pick = choices.findIndex((c) => c.rest);
  if (pick < 0) pick = choices.length - 1;
  const after = run.at + pick; // steps parsed by the shadow terminal at the catch-up
  const catchUp = Buffer.from(choices[pick].catchup, 'hex');
  // The interface is given the filtered output: all of it, or the part
  // before it fell behind, the catch-up, and the part after.
  const filtered = filteredOf.get(`${run.stream} ${run.size.join('x')}`);
  const full = newTerminal(...run.size);
  const fullWriter = batchWriter(full);
  for (const step of filtered) fullWriter.write(step);
  fullWriter.end();
  const behind = newTerminal(...run.size);
  const behindWriter = batchWriter(behind);
  filtered.slice(0, run.behind).forEach((step) => behindWriter.write(step));
  behindWriter.drop();
  behind.write(catchUp);
  filtered.slice(after).forEach((step) => behindWriter.write(step));
  behindWriter.end();
  const want = await fullState(full);
  const got = await fullState(behind);
  for (const step of run.steps.slice(run.behind, after)) bytesRaw += step.length;
  bytesCaughtUp += catchUp.length;
  const problems = [];
  if (got.text !== want.text) {
    const a = got.text.split('\r\n');
    const b = want.text.split('\r\n');
    const at = a.findIndex((line, j) => line !== b[j]);
    problems.push(`buffer differs from line ${at} of ${b.length}: ${JSON.stringify(a[at])} against ${JSON.stringify(b[at])}`);
  }
  for (let r = 0; r < want.cells.length; ++r)
    if (!cellsEqual(got.cells[r], want.cells[r]) && problems.length < 4)
      problems.push(`row ${r}: ${firstCellDiff(got.cells[r], want.cells[r])}`);
  if (got.cursor.join() !== want.cursor.join()) problems.push(`cursor: ${got.cursor} against ${want.cursor}`);
  if (got.alt !== want.alt) problems.push(`alternate screen: ${got.alt} against ${want.alt}`);
  problems.push(...modesDiff(got.modes, want.modes).map((d) => `mode ${d}`));
  if (problems.length > 0) {
    if (kKnownCatchUpDifferences.has(run.stream)) {
      ++knownC;
      continue;
    }
    ++failedC;
    console.log(`CATCH-UP DIFFERS ${run.name} (steps ${run.behind}..${after} of ${run.steps.length})\n  ${problems.join('\n  ')}`);
  }
}
console.log(
  `${runsC.length - failedC - knownC} of ${runsC.length} catch-ups equal, ${knownC} known to differ; ${bytesRaw} bytes skipped, ${bytesCaughtUp} bytes of catch-up`,
);
process.exit(failed === 0 && failedC === 0 ? 0 : 1);
