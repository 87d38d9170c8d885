// A streamed answer cut into markdown blocks, so that only the last, growing
// block is parsed again as text arrives; the blocks before it keep their text
// and their drawing. A cut falls only where a new top-level block certainly
// starts with nothing carried across: after a blank line, before a line at
// the margin that no open block continues (not a list marker, which may go
// on with the list; not inside a fence or an HTML block that blank lines do
// not end). Blocks hold at least half a kilobyte, so that a long answer is
// not thousands of tiny parses. Only the new lines are read when a piece
// comes, never the whole answer, and nothing is parsed for the cut.
//
// Link definitions and footnotes reach across blocks: each block is drawn
// with the definitions of the whole answer that its brackets name, and an
// answer with footnotes is drawn as one document (their numbers and their
// section belong to the whole).
import type { Root, RootContent } from 'mdast';
import remarkParse from 'remark-parse';
import { unified } from 'unified';
import { documentPlugins } from '../markdown/markdown-rules';

/** A link reference definition: its label as the parser keys it, and its source. */
export interface Definition {
  id: string;
  text: string;
}

export interface BlockCut {
  /** Complete blocks, each up to the line where the next one starts. */
  blocks: string[];
  /** The block still growing. */
  tail: string;
  /** How far whole lines of `tail` were read. */
  scanned: number;
  /** What the lines read so far leave open (see `Scan`). */
  scan: Scan;
  /** Definitions in the complete blocks, in their order. */
  definitions: Definition[];
  /** Whether a complete block holds a footnote definition. */
  footnotes: boolean;
}

/** The state of the line scan at the end of the lines read. */
export interface Scan {
  /** The fence open, or null. */
  fence: string | null;
  /** What ends the HTML block open (one that runs over blank lines), or null. */
  htmlEnd: RegExp | null;
  /** Whether the last line read was blank. */
  blank: boolean;
  /** Whether the block since the last blank line started with markup (drawn as bare text that runs on). */
  raw: boolean;
}

// The start of the text is as after a blank line.
const startScan: Scan = { fence: null, htmlEnd: null, blank: true, raw: false };

export const emptyCut: BlockCut = {
  blocks: [],
  tail: '',
  scanned: 0,
  scan: startScan,
  definitions: [],
  footnotes: false,
};

export const kMinBlockChars = 512;

const parser = unified().use(remarkParse).use(documentPlugins);

/** The top-level blocks of `text`, as the drawing reads them. */
export const parseBlocks = (text: string): RootContent[] => (parser.parse(text) as Root).children;

// A destination or title written so that it reads back as it was parsed.
const escaped = (value: string) => value.replace(/[!-/:-@[-`{-~]/g, '\\$&');

/** The definitions among `nodes` and inside them, and whether a footnote is defined. */
function definitionsOf(nodes: RootContent[]) {
  const definitions: Definition[] = [];
  let footnotes = false;
  const visit = (list: RootContent[]) => {
    for (const n of list) {
      if (n.type === 'footnoteDefinition') footnotes = true;
      else if (n.type === 'definition')
        definitions.push({
          id: n.identifier,
          // Written anew: one inside a quote or an item has the markers of
          // its container in its source.
          text: `[${n.identifier}]: <${escaped(n.url)}>${n.title == null ? '' : ` "${escaped(n.title)}"`}`,
        });
      else if ('children' in n) visit(n.children as RootContent[]);
    }
  };
  visit(nodes);
  return { definitions, footnotes };
}

const fenceMark = /^ {0,3}(`{3,}|~{3,})(.*)$/;
const blankLine = /^[ \t]*$/;
const listMarker = /^(?:[-+*]|\d{1,9}[.)])(?:[ \t]|$)/;
// HTML blocks that only their end marker closes, blank lines or not.
const htmlOpeners: [RegExp, RegExp][] = [
  [/^ {0,3}<(?:script|pre|style|textarea)(?:[\s>]|$)/i, /<\/(?:script|pre|style|textarea)>/i],
  [/^ {0,3}<!--/, /-->/],
  [/^ {0,3}<\?/, /\?>/],
  [/^ {0,3}<![a-z]/i, />/],
  [/^ {0,3}<!\[CDATA\[/, /\]\]>/],
];

/** `scan` after `line`, and whether a top-level block certainly starts at it. */
function scanLine(scan: Scan, line: string): [Scan, boolean] {
  if (scan.fence !== null) {
    const mark = fenceMark.exec(line);
    const closes =
      mark !== null &&
      mark[1]![0] === scan.fence[0] &&
      mark[1]!.length >= scan.fence.length &&
      blankLine.test(mark[2]!);
    return [{ ...scan, fence: closes ? null : scan.fence, blank: false }, false];
  }
  if (scan.htmlEnd !== null)
    return [{ ...scan, htmlEnd: scan.htmlEnd.test(line) ? null : scan.htmlEnd, blank: false }, false];
  if (blankLine.test(line)) return [{ ...scan, blank: true }, false];
  const starts = scan.blank && !scan.raw && !/^[ \t<]/.test(line) && !listMarker.test(line);
  const opens = !scan.blank ? null : htmlOpeners.find(([open]) => open.test(line));
  const mark = fenceMark.exec(line);
  // A backtick fence's info string holds no backtick.
  const fence = mark !== null && !(mark[1]![0] === '`' && mark[2]!.includes('`')) ? mark[1]! : null;
  const html =
    opens !== undefined && opens !== null && !opens[1].test(line.slice(line.indexOf('<') + 2))
      ? opens[1]
      : null;
  return [{ fence, htmlEnd: html, blank: false, raw: scan.blank ? /^ {0,3}</.test(line) : scan.raw }, starts];
}

/** `cut` with `piece` of text appended. */
export function appendBlocks(cut: BlockCut, piece: string, minBlock = kMinBlockChars): BlockCut {
  const tail = cut.tail + piece;
  let { scanned: at, scan } = cut;
  let blocks = cut.blocks;
  let { definitions, footnotes } = cut;
  let start = 0;
  // Only whole lines: the last one may still grow.
  for (let lf = tail.indexOf('\n', at); lf !== -1; lf = tail.indexOf('\n', at)) {
    const line = tail.slice(at, lf);
    let starts: boolean;
    [scan, starts] = scanLine(scan, line);
    if (starts && at - start >= minBlock) {
      const block = tail.slice(start, at);
      if (blocks === cut.blocks) blocks = blocks.slice();
      blocks.push(block);
      // Most blocks define nothing: no parse for them.
      if (/\]:/.test(block)) {
        const found = definitionsOf(parseBlocks(block));
        if (found.definitions.length > 0) definitions = [...definitions, ...found.definitions];
        footnotes ||= found.footnotes;
      }
      start = at;
    }
    at = lf + 1;
  }
  return { blocks, tail: tail.slice(start), scanned: at - start, scan, definitions, footnotes };
}

/** The blocks of a whole text. */
export const cutBlocks = (text: string, minBlock = kMinBlockChars): BlockCut =>
  appendBlocks(emptyCut, text, minBlock);

/** The definitions and footnotes of the growing block. */
export function tailDefinitions(tail: string) {
  // Most pieces define nothing: no parse for them.
  return /\]:/.test(tail) ? definitionsOf(parseBlocks(tail)) : { definitions: [], footnotes: false };
}

// Label matching as the parser does it: runs of white space as one space,
// case folded.
const labelKey = (label: string) =>
  label
    .replace(/[\t\n\r ]+/g, ' ')
    .trim()
    .toLowerCase()
    .toUpperCase();

/**
 * `block` with the definitions it may use put before it: those whose label
 * it names in brackets, each label's first definition in the answer, so
 * that it wins over one of the block's own as in the whole document. Each
 * stands apart by a blank line, which nothing after it continues (a growing
 * block may end in an open fence, so nothing goes after it).
 */
export function withDefinitions(block: string, definitions: Definition[]): string {
  if (definitions.length === 0) return block;
  const named = new Set<string>();
  for (const m of block.matchAll(/\[((?:[^[\]\\]|\\[\s\S])*)\]/g)) named.add(labelKey(m[1]!));
  const used = new Map<string, string>();
  for (const d of definitions)
    if (named.has(d.id.toUpperCase()) && !used.has(d.id.toUpperCase())) used.set(d.id.toUpperCase(), d.text);
  return used.size === 0 ? block : `${[...used.values()].join('\n\n')}\n\n${block}`;
}
