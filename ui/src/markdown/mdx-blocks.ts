// MDX documents cut into blocks: runs of ordinary markdown, and the
// registered structured elements with their attributes evaluated statically.
// Nothing of a document is run: an expression is read only when it is a
// literal (or JSON).
import type { Node as EsNode } from 'estree';
import type { Root, RootContent } from 'mdast';
import type { MdxJsxAttribute, MdxJsxExpressionAttribute, MdxJsxFlowElement } from 'mdast-util-mdx-jsx';
import remarkFrontmatter from 'remark-frontmatter';
import remarkMdx from 'remark-mdx';
import remarkParse from 'remark-parse';
import { unified } from 'unified';
import { ownEntry, setOwn } from '../app/own-entry';

export type BlockType =
  | 'rich-text'
  | 'callout'
  | 'mermaid'
  | 'code'
  | 'wireframe'
  | 'diagram'
  | 'table'
  | 'data-model'
  | 'api-endpoint'
  | 'file-tree'
  | 'checklist'
  | 'question-form'
  | 'fallback';

export interface MdxBlock {
  id: string;
  type: BlockType;
  tag?: string;
  attrs?: Record<string, unknown>;
  children?: string;
  markdown?: string;
  source: { start: number; end: number };
  raw: string;
}

/** The registered tags and their block types. */
export const kBlockTypes: Record<string, BlockType> = {
  Callout: 'callout',
  Mermaid: 'mermaid',
  Code: 'code',
  Wireframe: 'wireframe',
  Diagram: 'diagram',
  Table: 'table',
  DataModel: 'data-model',
  Endpoint: 'api-endpoint',
  FileTree: 'file-tree',
  Checklist: 'checklist',
  QuestionForm: 'question-form',
};

const mdxParser = unified().use(remarkParse).use(remarkMdx).use(remarkFrontmatter, ['yaml']);

export function parseMdx(source: string): Root {
  return mdxParser.parse(source);
}

const unevaluable = Symbol('unevaluable');
type Evaluated = unknown;

function evaluateNode(node: EsNode | null | undefined): Evaluated {
  if (node === null || node === undefined) return unevaluable;
  switch (node.type) {
    case 'Literal': {
      const v = node.value;
      return typeof v === 'string' || typeof v === 'number' || typeof v === 'boolean' ? v : unevaluable;
    }
    case 'TemplateLiteral':
      return node.expressions.length === 0 ? (node.quasis[0]?.value.cooked ?? '') : unevaluable;
    case 'ArrayExpression': {
      const out: unknown[] = [];
      for (const el of node.elements) {
        if (el === null || el.type === 'SpreadElement') continue;
        const v = evaluateNode(el);
        if (v !== unevaluable) out.push(v);
      }
      return out;
    }
    case 'ObjectExpression': {
      const out: Record<string, unknown> = {};
      for (const prop of node.properties) {
        if (prop.type !== 'Property' || prop.computed || prop.kind !== 'init' || prop.method)
          return unevaluable;
        let key: string;
        if (prop.key.type === 'Identifier') key = prop.key.name;
        else if (prop.key.type === 'Literal' && typeof prop.key.value === 'string') key = prop.key.value;
        else return unevaluable;
        const v = evaluateNode(prop.value as EsNode);
        if (v !== unevaluable) setOwn(out, key, v);
      }
      return out;
    }
    case 'UnaryExpression': {
      if (node.operator !== '-' && node.operator !== '+') return unevaluable;
      const arg = node.argument;
      if (arg.type !== 'Literal' || typeof arg.value !== 'number') return unevaluable;
      return node.operator === '-' ? -arg.value : arg.value;
    }
    default:
      return unevaluable;
  }
}

interface ExpressionValue {
  value: string;
  data?: { estree?: { body?: { type: string; expression?: EsNode }[] } | null };
}

/** An attribute expression's value, or `undefined` when it cannot be read. */
export function evaluateExpression(expr: ExpressionValue): unknown {
  const statement = expr.data?.estree?.body?.[0];
  if (statement?.type === 'ExpressionStatement') {
    const v = evaluateNode(statement.expression);
    if (v !== unevaluable) return v;
  }
  const text = expr.value.trim();
  if (text === '' || text === 'undefined') return undefined;
  try {
    return JSON.parse(text) as unknown;
  } catch {
    return undefined;
  }
}

export function evaluateAttributes(
  attributes: (MdxJsxAttribute | MdxJsxExpressionAttribute)[],
): Record<string, unknown> {
  const attrs: Record<string, unknown> = {};
  for (const attr of attributes) {
    if (attr.type !== 'mdxJsxAttribute') continue;
    const value = attr.value;
    if (value === null || value === undefined) setOwn(attrs, attr.name, true);
    else if (typeof value === 'string') setOwn(attrs, attr.name, value);
    else {
      const v = evaluateExpression(value as ExpressionValue);
      if (v !== undefined) setOwn(attrs, attr.name, v);
    }
  }
  return attrs;
}

const startOf = (n: RootContent) => n.position?.start.offset;
const endOf = (n: RootContent) => n.position?.end.offset;

export function parseMdxBlocks(source: string): { blocks: MdxBlock[] } {
  const tree = parseMdx(source);
  const blocks: MdxBlock[] = [];
  let run: { start: number; end: number } | null = null;
  const closeRun = () => {
    if (run === null) return;
    const raw = source.slice(run.start, run.end);
    if (raw.trim() !== '')
      blocks.push({
        id: 'rich-' + String(blocks.length + 1),
        type: 'rich-text',
        markdown: raw,
        source: { ...run },
        raw,
      });
    run = null;
  };
  for (const node of tree.children) {
    if (node.type === 'yaml') continue;
    const start = startOf(node);
    const end = endOf(node);
    if (node.type === 'mdxJsxFlowElement' && node.name !== null && node.name !== '') {
      closeRun();
      if (start === undefined || end === undefined) continue;
      blocks.push(structuredBlock(source, node, start, end));
      continue;
    }
    if (start === undefined || end === undefined) continue;
    if (run === null) run = { start, end };
    else run.end = end;
  }
  closeRun();
  return { blocks };
}

function structuredBlock(source: string, node: MdxJsxFlowElement, start: number, end: number): MdxBlock {
  const tag = node.name ?? '';
  const attrs = evaluateAttributes(node.attributes);
  const first = node.children[0];
  const last = node.children.at(-1);
  const from = first?.position?.start.offset;
  const to = last?.position?.end.offset;
  const children = from !== undefined && to !== undefined ? source.slice(from, to) : '';
  const id = typeof attrs.id === 'string' && attrs.id !== '' ? attrs.id : tag + '-' + String(start);
  return {
    id,
    type: ownEntry(kBlockTypes, tag) ?? 'fallback',
    tag,
    attrs,
    children,
    source: { start, end },
    raw: source.slice(start, end),
  };
}

// Lenient readers: a value of the wrong shape reads as empty.
export const asText = (v: unknown): string => (typeof v === 'string' ? v : '');
export const asList = (v: unknown): unknown[] => (Array.isArray(v) ? v : []);
export const asObject = (v: unknown): Record<string, unknown> =>
  typeof v === 'object' && v !== null && !Array.isArray(v) ? (v as Record<string, unknown>) : {};
