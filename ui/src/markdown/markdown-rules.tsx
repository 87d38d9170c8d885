// What every markdown view shares: raw HTML as text, links only through the
// opener, and no image that loads from off the machine.
import type { Nodes as HastNodes } from 'hast';
import type { Root } from 'mdast';
import type { Components } from 'react-markdown';
import remarkGfm from 'remark-gfm';
import remarkParse from 'remark-parse';
import remarkRehype from 'remark-rehype';
import { unified } from 'unified';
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

// The road the views take from markdown to elements (react-markdown's own).
const drawing = unified()
  .use(remarkParse)
  .use(documentPlugins)
  .use(remarkRehype, { allowDangerousHtml: true });

type Drawn = string | [string, Record<string, unknown>, ...Drawn[]];

/** `nodes` without positions, neighbouring texts joined and, outside `pre`, each run of blanks one space as drawn. */
function drawnNodes(nodes: readonly HastNodes[], inPre: boolean): Drawn[] {
  const out: Drawn[] = [];
  for (const node of nodes) {
    let item: Drawn;
    if (node.type === 'element')
      item = [node.tagName, node.properties, ...drawnNodes(node.children, inPre || node.tagName === 'pre')];
    else if (node.type === 'text' || node.type === 'raw')
      item = inPre ? node.value : node.value.replace(/[ \t\n\r\f]+/g, ' ');
    else if (node.type === 'root') {
      out.push(...drawnNodes(node.children, inPre));
      continue;
    } else continue;
    const last = out.length - 1;
    if (typeof item === 'string' && typeof out[last] === 'string') {
      const joined = out[last] + item;
      out[last] = inPre ? joined : joined.replace(/ +/g, ' ');
    } else out.push(item);
  }
  return out;
}

/**
 * What a markdown view draws from `markdown`, as text that is equal for two
 * documents exactly when they are drawn alike.
 */
export function drawnMarkdown(markdown: string): string {
  return JSON.stringify(drawnNodes([drawnTree(markdown)], false));
}

/** The elements a markdown view is drawn from, before its components take them. */
export function drawnTree(markdown: string): HastNodes {
  return drawing.runSync(drawing.parse(markdown));
}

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
