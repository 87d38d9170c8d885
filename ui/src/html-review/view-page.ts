// The document the View frame shows: the file rebuilt with its current
// threads, our helper and comment runtime at the top of its body. Until the
// user allows the file's own scripts, a policy at the very top of the
// document lets only scripts carrying this load's nonce run, which only ours
// carry: the page's scripts, inline handlers and script addresses do not run,
// so a loop in them cannot hold the interface.
import type { ReviewThread } from '../review-comments/review-types';
import {
  buildHtmlWithComments,
  extractCommentLayer,
  kCommentStyleRule,
  splitHtmlDocument,
} from './comment-layer';
import { kCommentRuntime } from './comment-runtime';
import { frameHelper } from './frame-messages';

export interface ViewPageParts {
  content: string;
  threads: readonly ReviewThread[];
  /** The helper's key for its messages. */
  helperKey: string;
  /** This load's nonce; null when the file's own scripts may run. */
  nonce: string | null;
}

// A doctype the policy must not precede: anything before it puts the
// document in quirks mode. Comments may come first without that.
const kLeadingDoctype = /^(?:\s|<!--[\s\S]*?-->)*<!doctype[^>]*>/i;

export function buildViewPage({ content, threads, helperKey, nonce }: ViewPageParts): string {
  const split = splitHtmlDocument(content);
  const layer = extractCommentLayer(split.bodyInner);
  const built = buildHtmlWithComments({
    leading: split.leading,
    bodyHtml: layer.body,
    comments: threads,
    trailing: split.trailing,
    includeRuntime: false,
  });
  const attr = nonce === null ? '' : ` nonce="${nonce}"`;
  // Ours go right after the body's start tag, where no markup of the page is
  // left open that could take them in; the runtime waits for the document
  // to finish, and the helper's show hook exists by then.
  const ours =
    `<script${attr}>${frameHelper(helperKey)}</script>` +
    (threads.length > 0
      ? `<style>${kCommentStyleRule}</style><script${attr}>${kCommentRuntime}</script>`
      : '');
  const doctype = kLeadingDoctype.exec(built)?.[0].length ?? 0;
  const at = split.leading ? split.leading.length : doctype;
  // The parser puts the policy into the head it opens, ahead of anything of the page's.
  const policy =
    nonce === null ? '' : `<meta http-equiv="Content-Security-Policy" content="script-src 'nonce-${nonce}'">`;
  const page = split.leading
    ? built.slice(0, doctype) + policy + built.slice(doctype, at) + ours + built.slice(at)
    : built.slice(0, at) + policy + ours + built.slice(at);
  return page;
}
