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

/**
 * A followed `#id` link (a footnote and its way back) moves to its target in
 * the same document, the nearest one holding that id, and takes focus there.
 */
export function followFragment(link: HTMLElement, href: string): void {
  let id: string;
  try {
    id = decodeURIComponent(href.slice(1));
  } catch {
    return;
  }
  for (let scope = link.parentElement; scope !== null; scope = scope.parentElement) {
    const target = [...scope.querySelectorAll<HTMLElement>('[id]')].find((e) => e.id === id);
    if (target === undefined) continue;
    if (!target.matches('a[href], [tabindex]')) target.tabIndex = -1;
    target.scrollIntoView?.({ block: 'nearest' });
    target.focus({ preventScroll: true });
    return;
  }
}

export const documentComponents: Components = {
  // Everything the library gives (title, a footnote's id and aria-describedby) stays.
  a: ({ node: _node, href, children, ...given }) => (
    <a
      {...given}
      href={href}
      target="_blank"
      rel="noreferrer"
      onClick={(e) => {
        e.preventDefault();
        if (href?.startsWith('#') === true) followFragment(e.currentTarget, href);
        else openDocumentLink(href);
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
