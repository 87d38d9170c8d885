// The review comment layer inside an HTML file: a JSON data block, a style
// and the runtime, directly before the body's end tag. The layer is cut out
// and put back by source position, so no other byte of the file changes.
import { parse } from 'parse5';
import { encodeEmbeddedThreads, readThreads } from '../review-comments/comment-json';
import type { ReviewAdapter, ReviewLoadResult } from '../review-comments/review-adapter';
import type { ReviewThread } from '../review-comments/review-types';
import { kCommentRuntime } from './comment-runtime';

export const kCorruptBlockMessage = 'The embedded comment block is corrupt.';
export const kCommentStyleRule = '[data-quor-id]:hover{filter:brightness(.95);}';

export interface HtmlSplit {
  leading: string;
  bodyInner: string;
  trailing: string;
}

interface Location {
  startOffset: number;
  endOffset: number;
  startTag?: Location;
  endTag?: Location;
}

interface PNode {
  nodeName: string;
  tagName?: string;
  attrs?: { name: string; value: string }[];
  childNodes?: PNode[];
  value?: string;
  sourceCodeLocation?: Location | null;
}

// Every element in document order, without recursion: a file may nest
// deeper than any stack. Template contents sit apart in the tree; they are
// not part of the layer.
function* elements(node: PNode): Generator<PNode> {
  const stack: PNode[] = [...(node.childNodes ?? [])].reverse();
  for (let el = stack.pop(); el; el = stack.pop()) {
    if (el.tagName) yield el;
    const children = el.childNodes ?? [];
    for (let i = children.length - 1; i >= 0; i--) stack.push(children[i]!);
  }
}

const attr = (el: PNode, name: string) => el.attrs?.find((a) => a.name === name)?.value;

function isLayerElement(el: PNode): 'data' | 'other' | null {
  const id = attr(el, 'id');
  if (el.tagName === 'script' && id === 'quor-comments' && attr(el, 'type') === 'application/json')
    return 'data';
  if (el.tagName === 'script' && id === 'quor-comment-runtime') return 'other';
  if (el.tagName === 'style' && id === 'quor-comment-style') return 'other';
  return null;
}

/**
 * Where a file's parts lie, from one parse of the whole text: the body's
 * content (from the end of its start tag to its end tag; the whole text when
 * there is no body start tag), the layer's elements inside it by source
 * position, and the threads its first data block holds.
 */
export interface HtmlLayout {
  bodyStart: number;
  bodyEnd: number;
  cuts: [number, number][];
  comments: ReviewThread[];
  corruptBlock: boolean;
}

export function readHtmlLayout(text: string): HtmlLayout {
  const doc = parse(text, { sourceCodeLocationInfo: true }) as unknown as PNode;
  let body: PNode | undefined;
  for (const el of elements(doc)) {
    if (el.tagName === 'body') {
      body = el;
      break;
    }
  }
  const loc = body?.sourceCodeLocation;
  const bodyStart = loc?.startTag ? loc.startTag.endOffset : 0;
  const bodyEnd = loc?.startTag ? (loc.endTag?.startOffset ?? loc.endOffset ?? text.length) : text.length;
  const cuts: [number, number][] = [];
  let data: PNode | undefined;
  for (const el of elements(doc)) {
    const role = isLayerElement(el);
    const at = el.sourceCodeLocation;
    if (!role || !at || at.startOffset < bodyStart || at.endOffset > bodyEnd) continue;
    cuts.push([at.startOffset, at.endOffset]);
    if (role === 'data' && !data) data = el;
  }
  cuts.sort((a, b) => a[0] - b[0]);
  if (!data) return { bodyStart, bodyEnd, cuts, comments: [], corruptBlock: false };
  const read = readThreads(data.childNodes?.[0]?.value ?? '');
  return read.ok
    ? { bodyStart, bodyEnd, cuts, comments: read.threads, corruptBlock: false }
    : { bodyStart, bodyEnd, cuts, comments: [], corruptBlock: true };
}

export function splitHtml(text: string, layout: HtmlLayout): HtmlSplit {
  return {
    leading: text.slice(0, layout.bodyStart),
    bodyInner: text.slice(layout.bodyStart, layout.bodyEnd),
    trailing: text.slice(layout.bodyEnd),
  };
}

export const splitHtmlDocument = (text: string): HtmlSplit => splitHtml(text, readHtmlLayout(text));

/** The body's content without the comment layer. */
export function bareBody(text: string, layout: HtmlLayout): string {
  let body = '';
  let at = layout.bodyStart;
  for (const [from, to] of layout.cuts) {
    body += text.slice(at, from);
    at = to;
  }
  return body + text.slice(at, layout.bodyEnd);
}

export interface HtmlBuildParts {
  leading: string;
  bodyHtml: string;
  comments: readonly ReviewThread[];
  trailing: string;
  includeRuntime: boolean;
}

export function buildHtmlWithComments(parts: HtmlBuildParts): string {
  let layer = '';
  if (parts.comments.length > 0) {
    layer = `<script type="application/json" id="quor-comments">${encodeEmbeddedThreads(parts.comments)}</script>`;
    if (parts.includeRuntime)
      layer +=
        `<style id="quor-comment-style">${kCommentStyleRule}</style>` +
        `<script id="quor-comment-runtime">${kCommentRuntime}</script>`;
  }
  return parts.leading + parts.bodyHtml + layer + parts.trailing;
}

/** The text with the layer rebuilt for `threads`; undefined while its block cannot be read. */
export function withThreads(text: string, layout: HtmlLayout, threads: readonly ReviewThread[]) {
  // An unreadable block stays as the user has it until they mend it.
  if (layout.corruptBlock) return undefined;
  return buildHtmlWithComments({
    leading: text.slice(0, layout.bodyStart),
    bodyHtml: bareBody(text, layout),
    comments: threads,
    trailing: text.slice(layout.bodyEnd),
    includeRuntime: true,
  });
}

export const loadResult = (layout: HtmlLayout): ReviewLoadResult =>
  layout.corruptBlock
    ? { threads: [], corrupt: true, message: kCorruptBlockMessage }
    : { threads: layout.comments, corrupt: false };

export const htmlCommentAdapter: ReviewAdapter = {
  load: (_path, content) => loadResult(readHtmlLayout(content)),
  persist(_path, content, threads) {
    const text = withThreads(content, readHtmlLayout(content), threads);
    return text === undefined ? {} : { content: text };
  },
};
