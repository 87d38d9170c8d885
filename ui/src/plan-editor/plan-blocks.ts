// Putting edited blocks back into a plan document's text. Only the edited
// blocks change: everything before, between and after them is copied from
// the text they were parsed from. A form edit writes the element anew, but
// each attribute it did not touch keeps its source text, including the ones
// whose value cannot be read statically.
import type { MdxJsxFlowElement } from 'mdast-util-mdx-jsx';
import { parseMdx, parseMdxBlocks, type MdxBlock } from '../markdown/mdx-blocks';

export function spliceBlocks(blocks: readonly MdxBlock[], base: string): string {
  let out = '';
  let from = 0;
  for (const block of blocks) {
    out += base.slice(from, block.source.start) + block.raw;
    from = block.source.end;
  }
  return out + base.slice(from);
}

export interface BlockPatch {
  attrs?: Record<string, unknown>;
  children?: string;
}

interface AttrEntry {
  /** Null for a spread such as `{...props}`. */
  name: string | null;
  /** The text written after the blank before it. */
  text: string;
}

const escapeAttr = (s: string) => s.replace(/&/g, '&amp;').replace(/"/g, '&quot;');

/** One attribute as written into an element's opening tag, without the blank before it. */
export function formatAttribute(name: string, value: unknown): string {
  if (value === true) return name;
  if (typeof value === 'number' || value === false) return name + '={' + String(value) + '}';
  if (typeof value === 'string') return name + '="' + escapeAttr(value) + '"';
  return name + '={' + JSON.stringify(value) + '}';
}

function sourceAttributes(block: MdxBlock): AttrEntry[] | null {
  let element: MdxJsxFlowElement | undefined;
  try {
    element = parseMdx(block.raw).children.find(
      (n): n is MdxJsxFlowElement => n.type === 'mdxJsxFlowElement',
    );
  } catch {
    return null;
  }
  if (element === undefined) return null;
  const entries: AttrEntry[] = [];
  for (const attr of element.attributes) {
    const start = attr.position?.start.offset;
    const end = attr.position?.end.offset;
    if (start === undefined || end === undefined) return null;
    entries.push({
      name: attr.type === 'mdxJsxAttribute' ? attr.name : null,
      text: block.raw.slice(start, end),
    });
  }
  return entries;
}

const isRemoval = (v: unknown) => v === undefined || v === '';

/**
 * The block after a form edit: attributes in the patch replace (or, when
 * empty, remove) those of the same name, new ones go at the end; a new body
 * replaces the old one. The element is written as its opening tag, a
 * newline, the body, a newline and its closing tag.
 */
export function applyBlockPatch(block: MdxBlock, patch: BlockPatch): MdxBlock {
  const tag = block.tag ?? '';
  const entries =
    sourceAttributes(block) ??
    Object.entries(block.attrs ?? {}).map(([name, value]) => ({ name, text: formatAttribute(name, value) }));
  const attrs = { ...(block.attrs ?? {}) };
  let next: AttrEntry[] = entries;
  for (const [name, value] of Object.entries(patch.attrs ?? {})) {
    if (isRemoval(value)) {
      next = next.filter((e) => e.name !== name);
      delete attrs[name];
      continue;
    }
    const entry = { name, text: formatAttribute(name, value) };
    const at = next.findIndex((e) => e.name === name);
    next = at < 0 ? [...next, entry] : next.map((e, i) => (i === at ? entry : e));
    attrs[name] = value;
  }
  const children = patch.children ?? block.children ?? '';
  const raw = '<' + tag + next.map((e) => ' ' + e.text).join('') + '>\n' + children + '\n</' + tag + '>';
  // Attributes read back as the viewer reads them; the body stays as typed.
  let reread: MdxBlock | undefined;
  try {
    reread = parseMdxBlocks(raw).blocks[0];
  } catch {
    reread = undefined;
  }
  return { ...block, attrs: reread?.tag === tag ? reread.attrs : attrs, children, raw };
}
