// What every markdown view shares: raw HTML as text, links only through the
// opener, and no image that loads from off the machine.
import type { Root } from 'mdast';
import type { Components } from 'react-markdown';
import remarkGfm from 'remark-gfm';
import { invoke } from '../bridge';
import { failureText, notify } from '../notifications/notify';
import { isRemoteAddress } from './sanitize';

/** Raw HTML in a document is text, never markup. */
function htmlAsText() {
  return (tree: Root) => {
    const visit = (node: { type: string; children?: unknown[] }) => {
      if (node.type === 'html') node.type = 'text';
      for (const child of node.children ?? []) visit(child as { type: string; children?: unknown[] });
    };
    visit(tree);
  };
}

export const documentPlugins = [remarkGfm, htmlAsText];

/**
 * A followed link: a web address goes to the opener; anything else (a
 * relative path would load the interface's own origin in its place and lose
 * every unsaved buffer) opens nothing.
 */
export function openDocumentLink(href: string | undefined): void {
  if (href === undefined || !/^https?:\/\//i.test(href.trim())) return;
  invoke('plugin:opener|open_url', { url: href.trim() }).catch((error: unknown) =>
    notify('error', 'Failed to open link', failureText(error)),
  );
}

export const documentComponents: Components = {
  a: ({ href, children }) => (
    <a
      href={href}
      target="_blank"
      rel="noreferrer"
      onClick={(e) => {
        e.preventDefault();
        openDocumentLink(href);
      }}
      onAuxClick={(e) => e.preventDefault()}
    >
      {children}
    </a>
  ),
  img: ({ src, alt, title }) =>
    typeof src === 'string' && src !== '' && !isRemoteAddress(src) ? (
      <img src={src} alt={alt} title={title} />
    ) : (
      <span className="md-remote-image" title={typeof src === 'string' ? src : undefined}>
        {alt ?? ''}
      </span>
    ),
};
