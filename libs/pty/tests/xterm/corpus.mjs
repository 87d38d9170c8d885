// Terminal output streams for the differential test: each a name and a list
// of pieces (text, or an array of bytes for what is not valid UTF-8). The
// programs' sessions are written the way those programs draw.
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
    if (i % 7 === 0) out.push(`${CSI}33mwarning:${CSI}m unused variable 'x' in a function whose name is long enough to wrap around the edge of the screen\r\n`);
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
    stream: [`${E}]8;;https://example.com/a${E}\\link one${E}]8;;${E}\\ plain ${E}]8;id=2;file:///tmp${E}\\two${E}]8;;${E}\\\r\n${E}]0;title${'\x07'}after title`],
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
  { name: 'clear scrollback', stream: [fill(30), `${CSI}3Jkept${CSI}5;5H${CSI}3J!`] },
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
];
