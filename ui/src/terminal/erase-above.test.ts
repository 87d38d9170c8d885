import { Terminal } from '@xterm/xterm';
import { describe, expect, test } from 'vitest';
import { mendEraseAbove } from './erase-above';

// A write whose parse throws never calls back, and no later write runs.
function write(terminal: Terminal, data: string): Promise<void> {
  return new Promise((resolve, reject) => {
    const stuck = setTimeout(() => reject(new Error(`write never finished: ${JSON.stringify(data)}`)), 2000);
    terminal.write(data, () => {
      clearTimeout(stuck);
      resolve();
    });
  });
}

function bufferState(terminal: Terminal) {
  const buffer = terminal.buffer.active;
  const lines: string[] = [];
  const wrapped: number[] = [];
  for (let i = 0; i < buffer.length; i++) {
    const line = buffer.getLine(i)!;
    lines.push(line.translateToString(true));
    if (line.isWrapped) wrapped.push(i);
  }
  return { lines, wrapped };
}

// 10 columns, 4 rows. After the erase, a write of its own puts AFTER on
// the second screen row.
const cases: {
  name: string;
  setup: string;
  erase: string;
  lines: string[];
  wrapped: number[];
}[] = [
  {
    name: 'fresh screen, cursor at the bottom right',
    setup: 'one\r\ntwo\r\nthree\r\nfour',
    erase: '\x1b[999;999H\x1b[1J',
    lines: ['', 'AFTER', '', ''],
    wrapped: [],
  },
  {
    // Buffer rows 2 (scrollback) and 6 (screen row 2) continue the rows above.
    name: 'rows scrolled off: the next screen row is unwrapped, scrollback kept',
    setup: 'L0\r\nL1aaaaaaaaX\r\nL3\r\nL4\r\nL5bbbbbbbbY\r\nL7',
    erase: '\x1b[2;999H\x1b[1J',
    lines: ['L0', 'L1aaaaaaaa', 'X', 'L3', '', 'AFTER', 'Y', 'L7'],
    wrapped: [2],
  },
  {
    name: 'alternate screen',
    setup: '\x1b[?1049hone\r\ntwo\r\nthree\r\nfour',
    erase: '\x1b[999;999H\x1b[1J',
    lines: ['', 'AFTER', '', ''],
    wrapped: [],
  },
  {
    name: 'selective erase keeps protected cells',
    setup: 'ab\x1b[1"qPR\x1b[0"qcd\r\n\r\n\r\nlast',
    erase: '\x1b[999;999H\x1b[?1J',
    lines: ['  PR', 'AFTER', '', ''],
    wrapped: [],
  },
  {
    name: 'cursor short of the last column: the engine erases as before',
    setup: 'one\r\ntwo\r\nthree\r\nfourth',
    erase: '\x1b[4;3H\x1b[1J',
    lines: ['', 'AFTER', '', '   rth'],
    wrapped: [],
  },
];

describe('erase above from the last column', () => {
  test.each(cases)('$name', async ({ setup, erase, lines, wrapped }) => {
    const terminal = new Terminal({ cols: 10, rows: 4, scrollback: 100, allowProposedApi: true });
    const mend = mendEraseAbove(terminal);
    await write(terminal, setup);
    await write(terminal, erase);
    await write(terminal, '\x1b[2;1HAFTER');
    expect(bufferState(terminal)).toEqual({ lines, wrapped });
    mend.dispose();
    terminal.dispose();
  });
});
