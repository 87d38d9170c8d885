// A streamed answer cut into markdown blocks, so that only the last, growing
// block is parsed again as text arrives; the blocks before it keep their text
// and their drawing. A cut falls only where a new top-level block starts, so
// that nothing (a list item going on after a blank line, a fence inside an
// item) is carried across it; a block is that only once a later top-level
// block has begun on a whole line. Blocks hold at least half a kilobyte, so
// that a long answer is not thousands of tiny parses. Only the growing block
// is read when a piece comes, never the whole answer.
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
  /** Definitions in the complete blocks, in their order. */
  definitions: Definition[];
  /** Whether a complete block holds a footnote definition. */
  footnotes: boolean;
}

export const emptyCut: BlockCut = { blocks: [], tail: '', scanned: 0, definitions: [], footnotes: false };

export const kMinBlockChars = 512;

const parser = unified().use(remarkParse).use(documentPlugins);

/** The top-level blocks of `text`, as the drawing reads them. */
export const parseBlocks = (text: string): RootContent[] => (parser.parse(text) as Root).children;

const lineStart = (text: string, at: number) => text.lastIndexOf('\n', at - 1) + 1;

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

/** `cut` with `piece` of text appended. */
export function appendBlocks(cut: BlockCut, piece: string, minBlock = kMinBlockChars): BlockCut {
  const tail = cut.tail + piece;
  // Only whole lines: the last one may still grow, and a line's first
  // characters can start a block that the rest of the line undoes (`#`).
  const whole = tail.lastIndexOf('\n') + 1;
  if (whole <= cut.scanned || whole < minBlock) return { ...cut, tail };
  const nodes = parseBlocks(tail.slice(0, whole));
  // Every top-level block but the last is closed: nothing later reaches it.
  let blocks = cut.blocks;
  let { definitions, footnotes } = cut;
  let start = 0;
  let first = 0;
  for (let i = 1; i < nodes.length; i++) {
    // Raw HTML is drawn as bare text, which runs on into its neighbours.
    if (nodes[i]!.type === 'html' || nodes[i - 1]!.type === 'html') continue;
    const at = lineStart(tail, nodes[i]!.position!.start.offset!);
    if (at - start < minBlock) continue;
    const found = definitionsOf(nodes.slice(first, i));
    if (blocks === cut.blocks) blocks = blocks.slice();
    blocks.push(tail.slice(start, at));
    if (found.definitions.length > 0) definitions = [...definitions, ...found.definitions];
    footnotes ||= found.footnotes;
    [start, first] = [at, i];
  }
  return { blocks, tail: tail.slice(start), scanned: whole - start, definitions, footnotes };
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
