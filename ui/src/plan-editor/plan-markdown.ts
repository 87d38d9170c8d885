// Markdown in and out of the rich-text editor: markdown-it (CommonMark, no
// HTML) read into the editor's schema, prosemirror-markdown writing it back.
// A block is only offered for editing when that road loses nothing (its
// written text, read again, is drawn as the block is), and an edit rewrites
// only the top-level parts of the block that changed: the rest keeps its
// bytes.
import type { JSONContent } from '@tiptap/core';
import MarkdownIt from 'markdown-it';
import type Token from 'markdown-it/lib/token.mjs';
import { Fragment, type Node as PmNode } from '@tiptap/pm/model';
import {
  MarkdownParser,
  MarkdownSerializer,
  defaultMarkdownSerializer,
  type MarkdownSerializerState,
} from 'prosemirror-markdown';
import remarkGfm from 'remark-gfm';
import remarkParse from 'remark-parse';
import { unified } from 'unified';
import { drawnMarkdown } from '../markdown/markdown-rules';
import { planSchema } from './plan-schema';

const markdownIt = MarkdownIt('commonmark', { html: false });

// A list item whose paragraph opens with `[ ]` or `[x]` and a blank is a task
// item: the mark goes on the item, out of its text. Cases read otherwise than
// the views read them are caught by the lossless check.
const kTaskMark = /^\[([ xX])\][ \t]+/;
const kTaskSource = /^\[([ xX])\][ \t]+(?=\S)/;
markdownIt.core.ruler.after('inline', 'task_items', (state) => {
  const tokens = state.tokens;
  for (let i = 0; i + 2 < tokens.length; i++) {
    const [item, para, inline] = [tokens[i]!, tokens[i + 1]!, tokens[i + 2]!];
    if (item.type !== 'list_item_open' || para.type !== 'paragraph_open' || inline.type !== 'inline')
      continue;
    const first = inline.children?.[0];
    const source = kTaskSource.exec(inline.content);
    const text = first?.type === 'text' ? kTaskMark.exec(first.content) : null;
    if (source === null || text === null || first === undefined) continue;
    first.content = first.content.slice(text[0].length);
    item.meta = { checked: source[1] !== ' ' };
  }
});

const nullIfEmpty = (v: string | null | undefined) => (v === null || v === undefined || v === '' ? null : v);

/** Whether the list opened at `tokens[i]` is tight: markdown-it hides the paragraphs of a tight list's items. */
function listIsTight(tokens: Token[], i: number): boolean {
  const first = tokens[i + 2];
  return tokens[i + 1]?.type === 'list_item_open' && first?.type === 'paragraph_open' && first.hidden;
}

const listStart = (tok: Token) => {
  const start = Number(tok.attrGet('start') ?? 1);
  return Number.isSafeInteger(start) ? start : 1;
};

const parser = new MarkdownParser(planSchema, markdownIt, {
  blockquote: { block: 'blockquote' },
  paragraph: { block: 'paragraph' },
  list_item: {
    block: 'listItem',
    getAttrs: (tok: Token) => ({ checked: (tok.meta as { checked?: boolean } | null)?.checked ?? null }),
  },
  bullet_list: {
    block: 'bulletList',
    getAttrs: (_tok: Token, tokens: Token[], i: number) => ({ tight: listIsTight(tokens, i) }),
  },
  ordered_list: {
    block: 'orderedList',
    getAttrs: (tok: Token, tokens: Token[], i: number) => ({
      start: listStart(tok),
      tight: listIsTight(tokens, i),
    }),
  },
  heading: { block: 'heading', getAttrs: (tok: Token) => ({ level: Number(tok.tag.slice(1)) }) },
  code_block: { block: 'codeBlock', noCloseToken: true, getAttrs: () => ({ language: '' }) },
  fence: { block: 'codeBlock', noCloseToken: true, getAttrs: (tok: Token) => ({ language: tok.info }) },
  hr: { node: 'horizontalRule' },
  hardbreak: { node: 'hardBreak' },
  image: {
    node: 'image',
    getAttrs: (tok: Token) => ({
      src: tok.attrGet('src'),
      title: nullIfEmpty(tok.attrGet('title')),
      // All of the description's text, as markdown-it renders it, so none of its words are lost.
      alt: nullIfEmpty((tok.children ?? []).map((c) => c.content).join('')),
    }),
  },
  em: { mark: 'italic' },
  strong: { mark: 'bold' },
  link: {
    mark: 'link',
    getAttrs: (tok: Token) => ({ href: tok.attrGet('href'), title: nullIfEmpty(tok.attrGet('title')) }),
  },
  code_inline: { mark: 'code', noCloseToken: true },
});

const str = (v: unknown) => (typeof v === 'string' ? v : '');

const serializer = new MarkdownSerializer(
  {
    paragraph(state, node) {
      state.renderInline(node);
      state.closeBlock(node);
    },
    heading(state, node) {
      state.write('#'.repeat(Number(node.attrs.level) || 1) + ' ');
      state.renderInline(node);
      state.closeBlock(node);
    },
    blockquote(state, node) {
      state.wrapBlock('> ', null, node, () => state.renderContent(node));
    },
    codeBlock(state, node) {
      state.write('```' + str(node.attrs.language) + '\n');
      state.text(node.textContent, false);
      state.ensureNewLine();
      state.write('```');
      state.closeBlock(node);
    },
    bulletList(state, node) {
      state.renderList(node, '  ', () => '- ');
    },
    orderedList(state, node) {
      const start = Number.isSafeInteger(node.attrs.start) ? Number(node.attrs.start) : 1;
      const width = String(start + node.childCount - 1).length;
      state.renderList(node, ' '.repeat(width + 2), (i) => {
        const n = String(start + i);
        return ' '.repeat(width - n.length) + n + '. ';
      });
    },
    listItem(state, node) {
      const checked: unknown = node.attrs.checked;
      if (typeof checked === 'boolean') state.write(checked ? '[x] ' : '[ ] ');
      state.renderContent(node);
    },
    horizontalRule(state, node) {
      state.write('---');
      state.closeBlock(node);
    },
    hardBreak(state, node, parent, index) {
      for (let i = index + 1; i < parent.childCount; i++)
        if (parent.child(i).type !== node.type) {
          state.write('\\\n');
          return;
        }
    },
    image(state, node) {
      const title = str(node.attrs.title);
      state.write(
        '![' +
          state.esc(str(node.attrs.alt)) +
          '](' +
          str(node.attrs.src) +
          (title !== '' ? ' "' + title.replace(/"/g, '\\"') + '"' : '') +
          ')',
      );
    },
    text(state, node) {
      state.text(node.text ?? '');
    },
  },
  {
    italic: { open: '*', close: '*', mixable: true, expelEnclosingWhitespace: true },
    bold: { open: '**', close: '**', mixable: true, expelEnclosingWhitespace: true },
    link: {
      open: '[',
      close(_state: MarkdownSerializerState, mark) {
        const title = str(mark.attrs.title);
        return '](' + str(mark.attrs.href) + (title !== '' ? ' "' + title + '"' : '') + ')';
      },
    },
    code: defaultMarkdownSerializer.marks.code!,
  },
  // "<" and "{" would open an element or an expression in an MDX document.
  { hardBreakNodeName: 'hardBreak', escapeExtraCharacters: /[<{]/g },
);

function parseDoc(markdown: string): PmNode {
  return parser.parse(markdown);
}

export function parsePlanMarkdown(markdown: string): JSONContent {
  return parseDoc(markdown).toJSON() as JSONContent;
}

/** Markdown of an editor document (of any schema instance built from the same extensions). */
export function serializePlanMarkdown(doc: PmNode | JSONContent): string {
  const node = 'nodeSize' in doc ? (doc as PmNode) : planSchema.nodeFromJSON(doc);
  // A list keeps its own tightness; one made in the editor is loose.
  return serializer.serialize(node, { tightLists: false });
}

const kEditableTypes = new Set([
  'root',
  'paragraph',
  'heading',
  'text',
  'emphasis',
  'strong',
  'inlineCode',
  'link',
  'image',
  'list',
  'listItem',
  'blockquote',
  'code',
  'thematicBreak',
  'break',
]);

const gfmParser = unified().use(remarkParse).use(remarkGfm);

interface UnistNode {
  type: string;
  children?: UnistNode[];
}

// Deeper nesting than a plan has is left to the source editor: writing and
// drawing it again costs more than the depth in time.
const kMaxDepth = 24;

function onlyEditableNodes(node: UnistNode, depth = 0): boolean {
  if (!kEditableTypes.has(node.type) || depth > kMaxDepth) return false;
  return (node.children ?? []).every((child) => onlyEditableNodes(child, depth + 1));
}

/**
 * Whether the editor can read and write `markdown` without changing what it
 * says: it holds only what the editor knows, and the text written from the
 * editor, read again, is drawn as `markdown` is.
 */
export function isLosslessRichText(markdown: string): boolean {
  try {
    if (!onlyEditableNodes(gfmParser.parse(markdown) as UnistNode)) return false;
    return drawnMarkdown(serializePlanMarkdown(parseDoc(markdown))) === drawnMarkdown(markdown);
  } catch {
    return false;
  }
}

interface Span {
  start: number;
  end: number;
}

/** Source spans of the top-level nodes of `markdown`, in order, each without its trailing blank lines. */
function topLevelSpans(markdown: string): Span[] {
  const lineStarts = [0];
  const lineEnds: number[] = [];
  const breaks = /\r\n?|\n/g;
  for (let m = breaks.exec(markdown); m !== null; m = breaks.exec(markdown)) {
    lineEnds.push(m.index);
    lineStarts.push(m.index + m[0].length);
  }
  lineEnds.push(markdown.length);
  const spans: Span[] = [];
  for (const tok of markdownIt.parse(markdown, {})) {
    if (tok.level !== 0 || tok.nesting === -1 || tok.map === null || tok.type === 'inline') continue;
    const [first, next] = tok.map;
    let last = next - 1;
    while (last > first && markdown.slice(lineStarts[last], lineEnds[last]).trim() === '') last--;
    spans.push({ start: lineStarts[first]!, end: lineEnds[last]! });
  }
  return spans;
}

const childJson = (doc: PmNode) => {
  const out: string[] = [];
  doc.forEach((child) => out.push(JSON.stringify(child.toJSON())));
  return out;
};

const sameDocument = (a: string, b: string) =>
  JSON.stringify(parsePlanMarkdown(a)) === JSON.stringify(parsePlanMarkdown(b));

/**
 * The block's markdown after an edit: `original` was read into `initial`,
 * which the user turned into `current`. Top-level nodes equal at the start and
 * the end keep their source text; the ones between are written anew. When the
 * result would read differently from writing `current` whole, it is written
 * whole.
 */
export function writeBackRichText(original: string, initial: PmNode, current: PmNode): string {
  const whole = serializePlanMarkdown(current);
  const before = childJson(initial);
  const after = childJson(current);
  const spans = topLevelSpans(original);
  if (spans.length !== before.length || before.length === 0) return whole;
  let head = 0;
  while (head < before.length && head < after.length && before[head] === after[head]) head++;
  let tail = 0;
  while (
    tail < before.length - head &&
    tail < after.length - head &&
    before[before.length - 1 - tail] === after[after.length - 1 - tail]
  )
    tail++;
  if (head === before.length && head === after.length) return original;

  const eol = /\r\n?/.exec(original)?.[0] ?? '\n';
  const nodes: PmNode[] = [];
  for (let i = head; i < after.length - tail; i++) nodes.push(current.child(i));
  const written =
    nodes.length === 0
      ? ''
      : serializePlanMarkdown(current.copy(Fragment.fromArray(nodes))).replace(/\n/g, eol);
  const gap = eol + eol;
  const lastOld = before.length - tail - 1;
  let result: string;
  if (nodes.length > 0 && lastOld >= head)
    result = original.slice(0, spans[head]!.start) + written + original.slice(spans[lastOld]!.end);
  else if (nodes.length > 0 && head > 0)
    result = original.slice(0, spans[head - 1]!.end) + gap + written + original.slice(spans[head - 1]!.end);
  else if (nodes.length > 0)
    result = original.slice(0, spans[0]!.start) + written + gap + original.slice(spans[0]!.start);
  else if (head > 0) result = original.slice(0, spans[head - 1]!.end) + original.slice(spans[lastOld]!.end);
  else if (lastOld + 1 < spans.length)
    result = original.slice(0, spans[0]!.start) + original.slice(spans[lastOld + 1]!.start);
  else result = '';
  return sameDocument(result, whole) ? result : whole;
}
