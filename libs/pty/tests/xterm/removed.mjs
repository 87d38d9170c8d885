// The output filter judged by the emulator the interface draws with: every
// OSC the filter removes, spelt in every way xterm.js reads as that number
// (leading zeros, C0 controls it ignores between the digits, bytes its
// UTF-8 decoder drops), begun by ESC ] or the C1 OSC, ended by BEL, ESC \
// or the C1 ST, must reach none of xterm.js's OSC handlers once filtered,
// fed whole and a byte at a time; fed raw it does reach them, so each
// spelling is a real one. Then characters: a removed sequence inside an
// unfinished UTF-8 character leaves the page showing what the raw bytes
// show, and the shadow terminal reads the same.
// node removed.mjs DUMPER
import xterm from '@xterm/headless';
import { hex, runDumper } from './dumper.mjs';

const kRemoved = [0, 2, 7, 9, 50, 52, 705, 6973];

const encoder = new TextEncoder();
const bytesOf = (parts) =>
  Uint8Array.from(parts.flatMap((p) => (typeof p === 'string' ? [...encoder.encode(p)] : p)));

// The ways of writing the number `n` that xterm.js reads as n.
function spellings(n) {
  const d = String(n);
  const head = d.length > 1 ? d.slice(0, 1) : '0';
  const tail = d.length > 1 ? d.slice(1) : d;
  return [
    ['plain', [d]],
    ['nine leading zeros', ['0'.repeat(9) + d]],
    ['5000 leading zeros', ['0'.repeat(5000) + d]],
    ['a C0 control inside', [head, '\x01', tail]],
    ['C0 controls and zeros mixed', ['0\x0e0\x1f0', head, '\x08\x1c', tail]],
    ['a byte no decoder reads inside', [head, [0xff], tail]],
    ['a continuation byte alone inside', [head, [0x80, 0xbf], tail]],
    ['a cut lead inside', [head, [0xe4, 0xb8], tail]],
    ['a byte-order mark inside', [head, '\ufeff', tail]],
    ['an overlong form inside', [head, [0xc0, 0xb0, 0xe0, 0x80, 0xb0], tail]],
  ];
}

const kIntroducers = [
  ['ESC ]', ['\x1b]']],
  ['C1 OSC', ['\u009d']],
];
const kTerminators = [
  ['BEL', ['\x07']],
  ['ESC \\', ['\x1b\\']],
  ['C1 ST', ['\u009c']],
];
// What each number carries: the clipboard its base64 text, the rest a word.
const payloadOf = (n) => (n === 52 ? `;c;${Buffer.from('ls -la\r').toString('base64')}` : ';canary');

function cases() {
  const out = [];
  for (const n of kRemoved)
    for (const [spelt, number] of spellings(n))
      for (const [begun, intro] of kIntroducers)
        for (const [ended, end] of kTerminators)
          out.push({
            name: `OSC ${n}, ${spelt}, ${begun} … ${ended}`,
            bytes: bytesOf(['a', ...intro, ...number, payloadOf(n), ...end, 'b']),
          });
  // With no text at all, the handler is still called.
  for (const n of kRemoved) out.push({ name: `OSC ${n} padded, no text`, bytes: bytesOf(['a\x1b]000', String(n), '\x07b']) });
  return out;
}

// Runs each stream through the dumper's filter, whole or in pieces of
// `step` bytes; resolves to the filtered bytes and the shadow's first row.
async function throughDumper(dumper, streams, step) {
  const pieces = streams.map((bytes) => {
    const size = step ?? bytes.length;
    const out = [];
    for (let at = 0; at < bytes.length; at += size) out.push(bytes.subarray(at, at + size));
    return out;
  });
  const answers = await runDumper(dumper, (send) => {
    for (const list of pieces) {
      send('T 80 24\n');
      for (const piece of list) send(`F ${hex(piece)}\n`);
      send('D\n');
    }
  });
  let k = 0;
  return pieces.map((list) => {
    const filtered = list.map(() => Buffer.from(answers[k++].filtered, 'hex'));
    const row = answers[k++].cells[0].map(([text, width]) => (width === 0 ? '' : text)).join('').trimEnd();
    return { filtered: Uint8Array.from(Buffer.concat(filtered)), row };
  });
}

// What xterm.js makes of `bytes`: the OSCs that reached a handler of a
// removed number, and its first row.
async function onThePage(bytes) {
  const term = new xterm.Terminal({ cols: 80, rows: 24, allowProposedApi: true, logLevel: 'off' });
  const reached = [];
  for (const n of kRemoved)
    term.parser.registerOscHandler(n, (data) => {
      reached.push(`${n};${data.slice(0, 40)}`);
      return true;
    });
  await new Promise((done) => term.write(bytes, done));
  const row = term.buffer.active.getLine(0).translateToString(true);
  term.dispose();
  return { reached, row };
}

const dumper = process.argv[2];
if (!dumper) throw new Error('usage: node removed.mjs DUMPER');
let failed = 0;
const fail = (text) => {
  ++failed;
  console.log(`FAIL ${text}`);
};

const all = cases();
for (const step of [undefined, 1, 7]) {
  const how = step === undefined ? 'whole' : `in pieces of ${step}`;
  const results = await throughDumper(dumper, all.map((c) => c.bytes), step);
  for (let i = 0; i < all.length; ++i) {
    const { name, bytes } = all[i];
    if (step === 1 && bytes.length > 200) continue;
    if (step === undefined) {
      const raw = await onThePage(bytes);
      if (raw.reached.length === 0) fail(`${name}: xterm.js fed the raw bytes acts on nothing, so the case tests nothing`);
    }
    const page = await onThePage(results[i].filtered);
    if (page.reached.length > 0) fail(`${name} (${how}): reached the page's handlers: ${page.reached.join(' | ')}`);
    if (page.row !== 'ab') fail(`${name} (${how}): the page shows ${JSON.stringify(page.row)}, not "ab"`);
  }
}

// A removed sequence inside an unfinished character: what the page shows
// from the filtered bytes, from the raw ones, and the shadow's row agree.
const kInsideCharacter = [
  ['an OSC 0 inside a CJK character', [0x61, 0xe4, 0xb8, 0x1b, 0x5d, 0x30, 0x3b, 0x74, 0x07, 0xad, 0x62]],
  ['a C1 OSC 2 inside a CJK character', [0x61, 0xe4, 0xb8], '\u009d2;t\u009c', [0xad, 0x62]],
  ['a padded OSC 52 inside an emoji', [0x61, 0xf0, 0x9f], `\x1b]00052;c;eA==\x1b\\`, [0x98, 0x80, 0x62]],
  ['an OSC 7 after the lead alone', [0x61, 0xe4], '\x1b]7;file:///tmp\x07', [0xb8, 0xad, 0x62]],
  ['ESC Z inside a character', [0x61, 0xe4, 0xb8], '\x1bZ', [0xad, 0x62]],
  ['a title report request inside a character', [0x61, 0xe4, 0xb8], '\x1b[21t', [0xad, 0x62]],
  ['two removed sequences in a row', [0x61, 0xe4], '\x1b]0;t\x07\x1bZ', [0xb8, 0xad, 0x62]],
  ['a whole character after a removed one', [0x61, 0xe4, 0xb8], '\x1b]0;t\x07', [0xe4, 0xb8, 0xad, 0x62]],
].map(([name, ...parts]) => ({ name, bytes: bytesOf(parts) }));
// The reset acts on the raw page: the reference is the same bytes with an
// escape there that draws nothing.
kInsideCharacter.push({
  name: 'ESC c inside a character',
  bytes: bytesOf([[0x61, 0xc3], '\x1bc', [0xa9, 0x62]]),
  reference: bytesOf([[0x61, 0xc3], '\x1b7', [0xa9, 0x62]]),
});
for (const step of [undefined, 1]) {
  const how = step === undefined ? 'whole' : 'a byte at a time';
  const results = await throughDumper(dumper, kInsideCharacter.map((c) => c.bytes), step);
  for (let i = 0; i < kInsideCharacter.length; ++i) {
    const { name, bytes, reference } = kInsideCharacter[i];
    const raw = await onThePage(reference ?? bytes);
    const page = await onThePage(results[i].filtered);
    if (page.row !== raw.row) fail(`${name} (${how}): the page shows ${JSON.stringify(page.row)}, the raw bytes ${JSON.stringify(raw.row)}`);
    if (results[i].row !== raw.row) fail(`${name} (${how}): the shadow shows ${JSON.stringify(results[i].row)}, the raw bytes ${JSON.stringify(raw.row)}`);
  }
}

if (failed > 0) {
  console.log(`${failed} failures`);
  process.exit(1);
}
console.log('no removed OSC reached the page, and no character changed');
