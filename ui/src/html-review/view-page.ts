// The document the View frame shows: the file rebuilt with its current
// threads, our helper and comment runtime at the top of its body. Until the
// user allows the file's own scripts, a policy as the document's first bytes
// lets only scripts carrying this load's nonce run, which only ours carry:
// the page's scripts, inline handlers and script addresses do not run, so a
// loop in them cannot hold the interface. Nothing the file begins with can
// come before the policy; a frame's document given as text never takes
// quirks mode from its doctype, so the doctype it then ignores changes no drawing.
import type { ReviewThread } from '../review-comments/review-types';
import { bareBody, buildHtmlWithComments, kCommentStyleRule, type HtmlLayout } from './comment-layer';
import { kCommentRuntime } from './comment-runtime';
import { frameHelper } from './frame-messages';

export interface ViewPageParts {
  content: string;
  /** Where `content`'s parts lie (readHtmlLayout). */
  layout: HtmlLayout;
  threads: readonly ReviewThread[];
  /** The helper's key for its messages. */
  helperKey: string;
  /** This load's nonce; null when the file's own scripts may run. */
  nonce: string | null;
}

export function buildViewPage({ content, layout, threads, helperKey, nonce }: ViewPageParts): string {
  const attr = nonce === null ? '' : ` nonce="${nonce}"`;
  // Ours go right after the body's start tag, where no markup of the page is
  // left open that could take them in; the runtime waits for the document
  // to finish, and the helper's show hook exists by then.
  const ours =
    `<script${attr}>${frameHelper(helperKey)}</script>` +
    (threads.length > 0
      ? `<style>${kCommentStyleRule}</style><script${attr}>${kCommentRuntime}</script>`
      : '');
  const policy =
    nonce === null ? '' : `<meta http-equiv="Content-Security-Policy" content="script-src 'nonce-${nonce}'">`;
  return (
    policy +
    buildHtmlWithComments({
      leading: content.slice(0, layout.bodyStart) + ours,
      bodyHtml: bareBody(content, layout),
      comments: threads,
      trailing: content.slice(layout.bodyEnd),
      includeRuntime: false,
    })
  );
}
