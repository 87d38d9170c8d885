// Terminal output streams for the differential test: each a name and a list
// of pieces (text, or an array of bytes for what is not valid UTF-8). The
// programs' sessions are written the way those programs draw.
import { readdirSync, readFileSync } from 'node:fs';

const E = '\x1b';
const CSI = `${E}[`;
const lines = (n, make) => Array.from({ length: n }, (_, i) => make(i)).join('\r\n');
const fill = (n) => lines(n, (i) => `line ${i} ${'abcdefghij'.repeat(9)}`.slice(0, 60));

// A screen of a vim-like editor: alternate screen, the text with ~ past its
// end, a status line, then scrolling through the file with a region.
function editor(rows) {
  const out = [`${CSI}?1049h${CSI}?1h${E}=${CSI}H${CSI}2J`];
  for (let r = 1; r < 8; ++r) out.push(`${CSI}${r};1H${CSI}38;5;130m${String(r).padStart(3)} ${CSI}m${'int x = ' + r + ';'}${CSI}K`);
  for (let r = 8; r < 24; ++r) out.push(`${CSI}${r};1H${CSI}94m~${CSI}m${CSI}K`);
  out.push(`${CSI}24;1H${CSI}1m-- INSERT --${CSI}m${CSI}24;63H7,12${CSI}24;76HAll`);
  out.push(`${CSI}1;23r${CSI}23;1H\n${CSI}23;1H${CSI}38;5;130m  8 ${CSI}mreturn x;${CSI}r`);
  out.push(`${CSI}3;1H${CSI}L${CSI}38;5;130m  3 ${CSI}m// inserted`, `${CSI}5;1H${CSI}2M`);
  out.push(`${CSI}7;9H${CSI}4hab${CSI}4l${CSI}2P`);
  out.push(`${CSI}?25l${CSI}1;5Hfirst${CSI}?25h${CSI}24;1H${CSI}K:wq`);
  out.push(`${CSI}?1l${E}>${CSI}?1049l`);
  void rows;
  return out;
}

// A pager: a page in the alternate screen, reverse-video prompt, scrolling
// a line at a time at the bottom and a line back with reverse index.
function pager() {
  const out = [`${CSI}?1049h${CSI}?1h${E}=\r`, lines(23, (i) => `pager line ${i}`), `\r\n${CSI}7m(END)${CSI}27m${CSI}K`];
  for (let i = 23; i < 30; ++i) out.push(`\r${CSI}K${CSI}24;1H\npager line ${i}\r\n:`);
  out.push(`${CSI}H${E}M${CSI}Kpager line 0`, `${CSI}24;1H\r${CSI}K${CSI}?1l${E}>${CSI}?1049l`);
  return out;
}

// A coloured build log: 16, 256 and truecolor runs, progress redrawn with
// carriage returns and erase-line, lines longer than the screen.
function buildLog() {
  const out = [];
  for (let i = 0; i < 40; ++i) {
    out.push(`${CSI}1;32m[${String(i).padStart(3)}/40]${CSI}0m Compiling ${CSI}38;5;${i}mmodule_${i}${CSI}39m `);
    out.push(`${CSI}38;2;${i * 5};100;200mtruecolor${CSI}m ${CSI}48;2;10;20;${i}mbg${CSI}49m\r\n`);
    if (i % 7 === 0)
      out.push(
        `${CSI}33mwarning:${CSI}m unused variable 'x' in a function whose name is long enough to wrap around the edge of the screen\r\n`,
      );
    if (i % 5 === 0) for (let p = 0; p <= 100; p += 25) out.push(`\r${CSI}K${CSI}36mlinking ${p}%${CSI}m`);
    if (i % 5 === 0) out.push('\r\n');
  }
  out.push(`${CSI}1;31merror:${CSI}m build failed\r\n$ `);
  return out;
}

export const corpus = [
  {
    name: 'cursor motion',
    stream: [
      `${CSI}5;10Hx${CSI}2Ay${CSI}3Cz${CSI}10Dw${CSI}Ea${CSI}2Fb${CSI}20Gc${CSI}3dd${CSI}99;99He${CSI}0;0Hf`,
      `${CSI}10;5f${CSI}5Bg${CSI}4eh${CSI}3ai${CSI}2\`j\b\b\bk${E}7${CSI}Hl${E}8m${CSI}s${CSI}20;20Hn${CSI}uo`,
    ],
  },
  {
    name: 'erase',
    stream: [
      fill(20),
      `${CSI}3;10H${CSI}K${CSI}4;10H${CSI}1K${CSI}5;10H${CSI}2K${CSI}6;10H${CSI}5X`,
      `${CSI}10;30H${CSI}J${CSI}2;20H${CSI}1J`,
    ],
  },
  { name: 'erase whole screen', stream: [fill(30), `${CSI}2J${CSI}Hnew top`] },
  {
    name: 'insert and delete',
    stream: [
      fill(12),
      `${CSI}2;5H${CSI}3@${CSI}3;5H${CSI}4P${CSI}4;1H${CSI}2L${CSI}8;1H${CSI}3M`,
      `${CSI}10;3H${CSI}4hINS${CSI}4l${CSI}11;3H${CSI}200P${CSI}12;3H${CSI}200@`,
    ],
  },
  {
    name: 'scroll regions',
    stream: [
      fill(10),
      `${CSI}3;8r${CSI}8;1H\n\n\nscrolled${CSI}3;1H${E}M${E}Mreversed${CSI}2S${CSI}T${E}D${E}E`,
      `${CSI}r${CSI}24;1H\n\nbottom`,
    ],
  },
  {
    name: 'origin mode',
    stream: [fill(8), `${CSI}4;10r${CSI}?6h${CSI}Hin${CSI}3;3Hside${CSI}20;1Hclamped${CSI}A${CSI}?6lout${CSI}r`],
  },
  {
    name: 'tab stops',
    stream: [
      `a\tb\tc\r\n${CSI}3g${CSI}5G${E}H${CSI}15G${E}H\rx\ty\tz\r\n`,
      `${CSI}9G${CSI}0g\r1\t2\t3\t4${CSI}2Z5${CSI}3I6\r\n${'w'.repeat(78)}\t\tend`,
    ],
  },
  {
    name: 'wide CJK and emoji',
    stream: [
      '中文字符 and 日本語のテキスト 한국어\r\n',
      `${'x'.repeat(79)}中 wrapped\r\n`,
      '😀👍🎉 emoji 🚀\r\n',
      `${CSI}1;3Hab${CSI}3;1H中中${CSI}3;2Hz`,
    ],
  },
  { name: '16, 256 and truecolor', stream: [buildLog().slice(0, 12).join('')] },
  {
    name: 'alternate screen',
    stream: [
      `primary text${CSI}?1049h${CSI}Halternate${CSI}5;5Hmore${CSI}?1049lback`,
      `${CSI}?47hold alt${CSI}?47l${CSI}?1047hthird${CSI}?1047l!`,
    ],
  },
  {
    name: 'hyperlinks',
    stream: [
      `${E}]8;;https://example.com/a${E}\\link one${E}]8;;${E}\\ plain ${E}]8;id=2;file:///tmp${E}\\two${E}]8;;${E}\\\r\n${E}]0;title${'\x07'}after title`,
    ],
  },
  {
    // Removed whole, however long; one that never ends goes on to the next escape.
    name: 'long removed titles',
    stream: [`a${E}]0;${'A'.repeat(4200)}\x07b\r\n${E}]2;${'x'.repeat(5000)}`, `${CSI}1mbold${CSI}m`],
  },
  { name: 'editor session', stream: editor(24) },
  { name: 'pager session', stream: pager() },
  { name: 'coloured build log', stream: buildLog() },
  {
    name: 'autowrap and pending wrap',
    stream: [
      `${'a'.repeat(80)}${CSI}?7l${'b'.repeat(90)}${CSI}?7h\r\n${'c'.repeat(80)}\r\n`,
      `${'d'.repeat(80)}${CSI}1Ce\r\n${'f'.repeat(80)}\b\bg\r\n`,
    ],
  },
  {
    name: 'clear scrollback',
    stream: [fill(30), `${CSI}3Jkept${CSI}5;5H${CSI}3J!`],
  },
  {
    name: 'cursor saved by mode 1048',
    stream: [`${CSI}5;7H${CSI}?1048hsaved${CSI}20;1Hmoved${CSI}?1048lback`, `${CSI}?1048l again`],
  },
  {
    name: 'C1 controls',
    stream: [
      // CSI, OSC with ST, IND, NEL, RI, HTS, DCS and APC strings, as code points
      'a\u009b5Cb\u009d0;title\u009cc\r\n\u0084d\u0085e\u008df\u0088',
      'g\u0090qignored\u009ch\u009fapc\u009ci\u0080\u0099j',
    ],
  },
  {
    name: 'invalid UTF-8',
    stream: [
      [0x61, 0xff, 0x62, 0xc3, 0x63, 0xe4, 0xb8, 0x64, 0xf0, 0x9f, 0x98, 0x65, 0x80, 0x66, 0xc0, 0xaf, 0x67],
      [0xed, 0xa0, 0x80, 0x68, 0xf4, 0x90, 0x80, 0x80, 0x69, 0xe4, 0xb8],
      [0xad, 0x6a, 0xc3, 0x1b, 0x5b, 0x32, 0x43, 0x6b, 0xfe, 0xf8, 0x88, 0x80, 0x80, 0x80, 0x6c],
    ],
  },
  {
    name: 'combining marks, variation selectors and joiners',
    stream: [
      'e\u0301 a\u0308\u0323 n\u0303 \u4e2d\u0301 x\u200dy \u2764\ufe0f \u{1f468}\u200d\u{1f469}\u200d\u{1f467} \u{1f44d}\u{1f3fd}\r\n',
      `${'z'.repeat(79)}q\u0301\u0302 next\r\n`,
      `\u0301 alone${CSI}5G\u0300 after a move\r\nok\b\u0301`,
    ],
  },
  {
    name: 'Unicode 11 widths',
    stream: [
      '\u231a\u2614\u26a1\u2b50 \u{1f000}\u{1f004} \u{1f170}\u{1f18e} \u3000\u{20000} \u00ad \u1160\u115f|\r\n',
      '\u0e33\u0e01\u0e33 \u0600\u0605 \u{1f1e6}\u{1f1ff} \ufe0f \u{e0061} \u2028 \u{1f9ff}\u{1fa70}|',
    ],
  },
  {
    name: 'erase, insert and delete split no wide character',
    stream: [
      `${'中'.repeat(12)}\r\n${'中'.repeat(12)}\r\n${'中'.repeat(12)}\r\n${'中'.repeat(12)}\r\n${'中'.repeat(12)}`,
      `${CSI}1;4H${CSI}K${CSI}2;4H${CSI}1K${CSI}3;4H${CSI}3X${CSI}4;4H${CSI}P${CSI}5;4H${CSI}@`,
      `\r\n${'中'.repeat(40)}${CSI}1;1H${CSI}7;2H${CSI}2@${CSI}4h中${CSI}4l`,
    ],
  },
  {
    name: 'pending wrap edges',
    stream: [
      `${'a'.repeat(80)}${CSI}K+\r\n${'b'.repeat(80)}${CSI}1K+\r\n${'c'.repeat(80)}${CSI}@+\r\n`,
      `${'d'.repeat(80)}${CSI}X+\r\n${'e'.repeat(80)}${CSI}P+\r\n${'f'.repeat(80)}${CSI}J+\r\n`,
      `${'g'.repeat(80)}${E}7${CSI}H${E}8+\r\n${'h'.repeat(79)}中+\r\n${'i'.repeat(80)}${CSI}?7l+${CSI}?7h\r\n`,
    ],
  },
  {
    name: 'repeat the character before',
    stream: [`a${CSI}3b|中${CSI}2b|e\u0301${CSI}2b|\r${CSI}3b|${CSI}C${CSI}2b|${'x'.repeat(75)}y${CSI}9b`],
  },
  {
    name: 'attributes',
    stream: [
      `${CSI}1;2;3;5;7;8;9;53mall${CSI}22;23;25;27;28;29;55mnone ${CSI}4mu${CSI}4:0mn${CSI}4:2md${CSI}4:3mc${CSI}4:4m.${CSI}4:5m-${CSI}4:9m?${CSI}21md${CSI}24m\r\n`,
      `${CSI}38;5;196ma${CSI}48;5;22mb${CSI}38;2;1;2;3mc${CSI}48:2::10:20:30md${CSI}38:2:4:5:6me${CSI}38:5:77mf${CSI}58;5;9;4mg${CSI}58:2::9:8:7mh${CSI}59mi${CSI}39;49mj\r\n`,
      `${CSI}91;102mbright${CSI}0;1:2;3mk${CSI}mL${CSI}38;5m${CSI}38;2;300;2mM${CSI}38mN${CSI}38;1;2;3;4;31mO${CSI}m${CSI}1;4;38;5;4;48;2;9;9;9mP\r\n${CSI}m`,
    ],
  },
  {
    name: 'erase with a background',
    stream: [
      fill(5),
      `${CSI}44m${CSI}2;5H${CSI}K${CSI}3;3H${CSI}1K${CSI}1;10H${CSI}4X${CSI}4;2H${CSI}3@${CSI}5;2H${CSI}2P`,
      `${CSI}42m${CSI}24;1H\n\n${CSI}45m${CSI}2;1H${CSI}L${CSI}3M${CSI}S${CSI}T${CSI}46m${CSI}20;1H${CSI}J${CSI}m end`,
    ],
  },
  {
    name: 'saved cursor with colours',
    stream: [`${CSI}31;1;44m${E}7${CSI}5;5H${CSI}32;22mgreen${E}8red${CSI}34m${CSI}s${CSI}10;10H${CSI}m${CSI}ublue${CSI}m`],
  },
  {
    name: 'modes left set',
    stream: [
      fill(30),
      `${CSI}?1h${E}=${CSI}?2004h${CSI}?1002h${CSI}?1006h${CSI}?1004h${CSI}?25l${CSI}4h${CSI}?45h`,
      `${CSI}3;20r${CSI}?6h${CSI}5;7Hin region${CSI}5 q${E}(0lqk${CSI}1;33;44m`,
    ],
  },
  {
    name: 'modes set then reset',
    stream: [`${CSI}?1h${CSI}?2004h${CSI}?9h${CSI}?1016h${CSI}?66h${CSI}?7l${CSI}2;5r${CSI}!p${CSI}?1000hafter soft reset`],
  },
  {
    name: 'wrapped rows',
    stream: [
      'x'.repeat(200),
      '\r\n',
      'y'.repeat(85),
      `${CSI}A${CSI}K`,
      '\r\n',
      `${'中'.repeat(45)}\r\n`,
      'z'.repeat(79),
      `${CSI}2K\n${'w'.repeat(160)}${CSI}1;1H${CSI}1J`,
    ],
  },
  {
    // A full-screen program clearing on the alternate screen, where there
    // is no scrollback: the main screen's stays.
    name: 'clear scrollback on the alternate screen',
    stream: [fill(40), `${CSI}?1049h${CSI}H${CSI}2J`, `${CSI}3Jfull screen`, `${CSI}?1049l`, 'back\r\n'],
  },
  {
    // Each of G0 to G3 holding another set, invoked in turn, saved with the
    // cursor and still designated when the page catches up.
    name: 'national character sets',
    stream: [
      `${E}(Kgerman [\\]{|}~@ ${E})A${E}*Z${E}+=\r\n`,
      `\x0euk #\x0f ${E}nspanish #[|${E}oswiss #{ ${E}7`,
      `${E}(B${E}8restored [] ${E}(4\x0fdutch [| \r\n`,
      `after [\\] \x0e#\x0f ${E}(Cfinnish [${E}(Rfrench @${E}(Qcanadian ^${E}(Yitalian \``,
      `${E}(Enorwegian [${E}(Hswedish @${E}(6${E}(5${E}(7 ${E}(B`,
    ],
  },
  {
    // Erased up to the last column, the top row no longer continues in the
    // next one.
    name: 'erase above from the last column',
    stream: [`${'x'.repeat(200)}${CSI}1;999H${CSI}1J`, `${CSI}3;999H${CSI}?1J`],
  },
  { name: 'byte-order marks', stream: ['\ufeffa\ufeffb\u0301\ufeff\u0301', `${CSI}\ufeff2Cc\r\n\ufeff`] },
  {
    name: 'screen alignment',
    stream: [`ab${CSI}31;1m${E}#8x${CSI}m`, `${CSI}5;10r${CSI}?6h${CSI}3;3H${E}#8y${CSI}?6l${CSI}r`],
  },
  {
    // The line's start scrolls off before the page falls behind; the page's
    // top row goes on continuing it.
    name: 'a wrapped line longer than the screen',
    stream: [`${fill(5)}\r\n${'x'.repeat(2500)}`, 'y'.repeat(30), '\r\nafter\r\n'],
  },
  {
    name: 'hyperlinks across rows',
    stream: [
      fill(3),
      `\r\n${E}]8;id=a;https://example.com/a${E}\\first ${CSI}1mbold${CSI}0m ${'long '.repeat(20)}${E}]8;;${E}\\ plain ${E}]8;;file:///tmp/x\x07second${E}]8;;\x07 ${E}]8;id=a;https://example.com/a${E}\\again${E}]8;;${E}\\`,
    ],
  },  {
    // Read by their value past leading zeros, ignored controls and dropped
    // bytes: links, removed titles and the clipboard.
    name: 'OSC numbers spelt as the page reads them',
    stream: [
      `${E}]0008;;https://example.com/z${E}\\zeros${E}]8;;${E}\\ ${E}]8\x01;;https://example.com/c\x07control${E}]8\x0e;;\x07 `,
      `a${E}]${'0'.repeat(3000)}2;title\x07b${E}]5\x012;c;eA==\x07c\u009d0\x1f0;t\u009cd`,
      [0x1b, 0x5d, 0x35, 0xff, 0x32, 0x3b, 0x63, 0x3b, 0x07, 0x65, 0x1b, 0x5d, 0x38, 0xef, 0xbb, 0xbf, 0x3b, 0x3b, 0x68, 0x07, 0x66],
    ],
  },
  {
    // Removed inside an unfinished character, which they end on the page.
    name: 'removed sequences inside characters',
    stream: [
      [0x61, 0xe4, 0xb8, 0x1b, 0x5d, 0x30, 0x3b, 0x74, 0x07, 0xad, 0x62, 0xf0, 0x9f, 0x1b, 0x5a, 0x98, 0x80, 0x63],
      [0xe4, 0xb8, 0xc2, 0x9d, 0x32, 0x3b, 0x74, 0xc2, 0x9c, 0xad, 0x64, 0xc3, 0x1b, 0x5b, 0x32, 0x31, 0x74, 0xa9, 0x65],
    ],
  },
];

// Sessions of real programs recorded with record.py, fed in the chunks read.
const recordedDir = new URL('./recorded/', import.meta.url);
for (const file of readdirSync(recordedDir).sort()) {
  const { chunks } = JSON.parse(readFileSync(new URL(file, recordedDir), 'utf8'));
  corpus.push({
    name: `recorded ${file.replace(/\.json$/, '')}`,
    stream: chunks.map((c) => [...Buffer.from(c, 'base64')]),
  });
}

// Fuzzed streams: seeded, so every run feeds the same bytes. Fragments of
// text, controls and sequences with parameters around the screen's edges.
export function fuzzStream(seed) {
  let state = seed;
  const next = (n) => {
    state = (state * 1103515245 + 12345) % 2147483648;
    return state % n;
  };
  const pick = (list) => list[next(list.length)];
  const num = () => pick(['', '0', '1', '2', '3', '5', '8', '12', '23', '24', '40', '49', '50', '79', '80', '81', '200']);
  const text = ['a', 'hello ', 'xyz', '中', '文字', '😀', '👍🏽', 'e\u0301', '\u0308', '\u200d', '\ufe0f', 'ｱ', 'Ω', '\u00ad'];
  const controls = ['\r', '\n', '\b', '\t', '\r\n', '\x07', '\x0b', '\x0e', '\x0f'];
  const finals = 'ABCDEFGHJKLMPSTXZ@`abdefgr';
  // Autowrap stays on: with it off, wide characters at the margin leave
  // half-drawn pairs there that the shadow terminal does not copy.
  const modes = ['4', '?6', '?25', '?47', '?1047', '?1048', '?1049', '?2004', '?1'];
  const out = [];
  for (let i = 0; i < 300; ++i) {
    const kind = next(10);
    if (kind < 4) out.push(pick(text).repeat(1 + next(12)));
    else if (kind < 5) out.push(pick(controls));
    else if (kind < 8) out.push(`${CSI}${num()}${next(3) === 0 ? `;${num()}` : ''}${pick(finals.split(''))}`);
    else if (kind < 9) out.push(`${CSI}${pick(modes)}${next(2) ? 'h' : 'l'}`);
    else
      out.push(
        pick([
          `${E}7`,
          `${E}8`,
          `${E}D`,
          `${E}E`,
          `${E}M`,
          `${E}H`,
          `${CSI}g`,
          `${CSI}3g`,
          `${E}(0lqk${E}(B`,
          `${E}]2;t\x07`,
          '\u0085',
          '\u009b2C',
          [0xff, 0xc3],
        ]),
      );
  }
  return out;
}
for (let seed = 1; seed <= 24; ++seed) corpus.push({ name: `fuzzed ${seed}`, stream: fuzzStream(seed) });

// Fuzzed looks and modes: SGR with ';' and ':' parameters, hyperlinks,
// mouse, keypad and cursor modes, among text that scrolls and erases.
export function fuzzAttributes(seed) {
  let state = seed * 7919;
  const next = (n) => {
    state = (state * 1103515245 + 12345) % 2147483648;
    return state % n;
  };
  const pick = (list) => list[next(list.length)];
  const sgr = () =>
    pick([
      '0',
      '1',
      '2',
      '3',
      '4',
      '4:3',
      '4:0',
      '5',
      '7',
      '8',
      '9',
      '21',
      '22',
      '24',
      '27',
      '31',
      '42',
      '95',
      '104',
      '39',
      '49',
      '53',
      '55',
      '59',
      '38;5;' + next(256),
      '48;5;' + next(256),
      '38;2;' + next(256) + ';' + next(256) + ';9',
      '48:2::1:2:3',
      '58:5:' + next(256),
      '58;2;5;6;7',
      '38:5',
    ]);
  const text = ['word ', 'x', '中', 'e\u0301', '😀', 'tail of a line that runs on '];
  const modes = ['?1', '?66', '?2004', '?9', '?1000', '?1002', '?1003', '?1004', '?1006', '?1016', '?25', '?45', '4', '?6', '?1049'];
  const out = [];
  for (let i = 0; i < 300; ++i) {
    const kind = next(12);
    if (kind < 4) out.push(pick(text).repeat(1 + next(6)));
    else if (kind < 7) out.push(`${CSI}${Array.from({ length: 1 + next(3) }, sgr).join(';')}m`);
    else if (kind < 8) out.push(pick(['\r\n', '\n', '\r', '\t', `${E}7`, `${E}8`, `${E}=`, `${E}>`, `${CSI}!p`]));
    else if (kind < 9) out.push(`${CSI}${pick(modes)}${next(2) ? 'h' : 'l'}`);
    else if (kind < 10)
      out.push(pick([`${E}]8;;https://x.test/${next(5)}\x07`, `${E}]8;id=${next(3)};https://y.test/${E}\\`, `${E}]8;;\x07`]));
    else out.push(`${CSI}${1 + next(30)}${pick(['A', 'B', 'C', 'D', 'G', 'd', 'K', 'J', 'X', '@', 'P', 'L', 'M', 'S', 'T'])}`);
  }
  return out;
}
for (let seed = 1; seed <= 12; ++seed) corpus.push({ name: `fuzzed looks ${seed}`, stream: fuzzAttributes(seed) });

// Harsh fuzzed streams: seeded bytes from every corner of the parser
// (escapes cut short, strings of every kind left open or ended oddly, C1
// controls raw and encoded, invalid UTF-8, huge and empty parameters),
// among text that wraps.
export function harshStream(seed) {
  let state = seed * 104729 + 17;
  const next = (n) => {
    state = (state * 1103515245 + 12345) % 2147483648;
    return Math.floor(state / 65536) % n;
  };
  const pick = (list) => list[next(list.length)];
  const param = () => pick(['', '0', '1', '2', '5', '23', '79', '80', '81', '999', '65536', '2147483647', ':3', '1:2']);
  const params = () => Array.from({ length: next(4) }, param).join(';');
  const pieces = [
    () => pick(['abc', 'wrap '.repeat(20), '中文', '😀', 'e\u0301', '\u0308', '\u200b', 'ｱ', '\u00ad']),
    () => String.fromCharCode(next(32)),
    () => [0x80 + next(32)],
    () => [0xc2, 0x80 + next(32)],
    () => `${CSI}${pick(['', '?', '>', '!', '='])}${params()}${pick(['', ' ', '$', '"', "'"])}${pick('@ABCDEFGHIJKLMPSTXZ`abdefghlmnqrstu'.split(''))}`,
    () => `${E}${pick(['7', '8', 'D', 'E', 'H', 'M', 'c', 'Z', '=', '>', '(0', '(B', ')0', '*0', '+0', 'n', 'o', '#8', '%G', ' F', ''])}`,
    () => `${E}]${pick(['0', '2', '7', '8', '52', '133', '1337'])};${pick(['t', 'id=a;https://h.test/', ';', 'A'])}${pick(['\x07', `${E}\\`, '', `${E}[m`, '\x18'])}`,
    () => `${E}${pick(['P', 'X', '^', '_'])}${pick(['1$r', 'q', 'x\u00e9y', '\x1b[2J', ''])}${pick(['\x07', `${E}\\`, '', '\x18', '\x9c'])}`,
    () => [pick([0xff, 0xfe, 0xc0, 0xe2, 0xf0]), ...(next(2) ? [0x80] : [])],
  ];
  const out = [];
  for (let i = 0; i < 200; ++i) {
    const piece = pick(pieces)();
    out.push(typeof piece === 'string' ? piece.repeat(1 + (next(4) === 0 ? next(5) : 0)) : piece);
  }
  return out;
}
