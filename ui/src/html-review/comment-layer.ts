// The review comment layer inside an HTML file: a JSON data block, a style
// and the runtime, directly before the body's end tag. The layer is cut out
// and put back by source position, so no other byte of the file changes.
import { parse, parseFragment } from 'parse5';
import { encodeEmbeddedThreads, readThreads } from '../review-comments/comment-json';
import type { ReviewAdapter } from '../review-comments/review-adapter';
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

function* elements(node: PNode): Generator<PNode> {
  for (const child of node.childNodes ?? []) {
    if (child.tagName) yield child;
    // Template contents sit apart in the tree; they are not part of the layer.
    yield* elements(child);
  }
}

export function splitHtmlDocument(text: string): HtmlSplit {
  const doc = parse(text, { sourceCodeLocationInfo: true }) as unknown as PNode;
  let body: PNode | undefined;
  for (const el of elements(doc)) {
    if (el.tagName === 'body') {
      body = el;
      break;
    }
  }
  const loc = body?.sourceCodeLocation;
  if (!loc?.startTag) return { leading: '', bodyInner: text, trailing: '' };
  const start = loc.startTag.endOffset;
  const end = loc.endTag?.startOffset ?? loc.endOffset ?? text.length;
  return {
    leading: text.slice(0, start),
    bodyInner: text.slice(start, end),
    trailing: text.slice(end),
  };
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

export interface ExtractedLayer {
  body: string;
  comments: ReviewThread[];
  corruptBlock: boolean;
}

export function extractCommentLayer(bodyInner: string): ExtractedLayer {
  const fragment = parseFragment(bodyInner, { sourceCodeLocationInfo: true }) as unknown as PNode;
  const cuts: Location[] = [];
  let data: PNode | undefined;
  for (const el of elements(fragment)) {
    const role = isLayerElement(el);
    if (!role || !el.sourceCodeLocation) continue;
    cuts.push(el.sourceCodeLocation);
    if (role === 'data' && !data) data = el;
  }
  let body = bodyInner;
  for (const cut of [...cuts].sort((a, b) => b.startOffset - a.startOffset))
    body = body.slice(0, cut.startOffset) + body.slice(cut.endOffset);
  if (!data) return { body, comments: [], corruptBlock: false };
  const read = readThreads(data.childNodes?.[0]?.value ?? '');
  return read.ok
    ? { body, comments: read.threads, corruptBlock: false }
    : { body, comments: [], corruptBlock: true };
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

export const htmlCommentAdapter: ReviewAdapter = {
  load(_path, content) {
    const layer = extractCommentLayer(splitHtmlDocument(content).bodyInner);
    return layer.corruptBlock
      ? { threads: [], corrupt: true, message: kCorruptBlockMessage }
      : { threads: layer.comments, corrupt: false };
  },
  persist(_path, content, threads) {
    const split = splitHtmlDocument(content);
    const layer = extractCommentLayer(split.bodyInner);
    // An unreadable block stays as the user has it until they mend it.
    if (layer.corruptBlock) return {};
    return {
      content: buildHtmlWithComments({
        leading: split.leading,
        bodyHtml: layer.body,
        comments: threads,
        trailing: split.trailing,
        includeRuntime: true,
      }),
    };
  },
};
