// Wireframes: a kit tree of named elements drawn as boxes inside a device
// frame, or, in design mode, the body as HTML in a frame that grants nothing.
import type { RootContent } from 'mdast';
import type { MouseEvent, ReactNode } from 'react';
import { asText, parseMdx, type MdxBlock } from './mdx-blocks';
import { stripRemoteLoads } from './sanitize';
import { ownEntry } from '../app/own-entry';

export interface KitNode {
  tag: string;
  id?: string;
  attrs: Record<string, unknown>;
  children: KitNode[];
  text?: string;
  targetNodePath: string;
}

export interface VisualAnchor {
  anchorKind: 'visual';
  targetNodePath: string;
  targetTag: string;
  targetNodeId?: string;
  label?: string;
}

export type VisualAnchorHandler = (event: MouseEvent, anchor: VisualAnchor) => void;

export const kSurfaces: Record<string, { width: number; label: string }> = {
  desktop: { width: 960, label: 'Desktop' },
  browser: { width: 1024, label: 'Browser' },
  panel: { width: 420, label: 'Panel' },
  popover: { width: 320, label: 'Popover' },
  mobile: { width: 320, label: 'Mobile' },
};

export const kDesignPolicy = "default-src 'none'; style-src 'unsafe-inline'; img-src data:; font-src data:";

type Named = Extract<RootContent, { type: 'mdxJsxFlowElement' | 'mdxJsxTextElement' }>;

function kitElements(nodes: RootContent[]): Named[] {
  const out: Named[] = [];
  for (const n of nodes) {
    if ((n.type === 'mdxJsxFlowElement' || n.type === 'mdxJsxTextElement') && n.name) out.push(n);
    else if (n.type === 'paragraph') out.push(...kitElements(n.children as RootContent[]));
  }
  return out;
}

function plainText(nodes: RootContent[]): string {
  let text = '';
  for (const n of nodes) {
    if (n.type === 'text') text += n.value;
    else if (n.type === 'paragraph') text += plainText(n.children as RootContent[]);
  }
  return text;
}

function plainAttrs(el: Named): Record<string, unknown> {
  const attrs: Record<string, unknown> = {};
  for (const a of el.attributes) {
    if (a.type !== 'mdxJsxAttribute') continue;
    if (a.value === null || a.value === undefined) attrs[a.name] = true;
    else if (typeof a.value === 'string') attrs[a.name] = a.value;
  }
  return attrs;
}

function toKit(elements: Named[], parentPath: string | null): KitNode[] {
  const seen = new Map<string, number>();
  return elements.map((el) => {
    const tag = (el.name ?? '').trim() || 'Unknown';
    const attrs = plainAttrs(el);
    const id = typeof attrs.id === 'string' ? attrs.id : undefined;
    const index = seen.get(tag) ?? 0;
    seen.set(tag, index + 1);
    const segment =
      encodeURIComponent(tag) + (id !== undefined ? '#' + encodeURIComponent(id) : '[' + String(index) + ']');
    const path = parentPath === null ? segment : parentPath + '/' + segment;
    const children = toKit(kitElements(el.children as RootContent[]), path);
    const node: KitNode = { tag, attrs, children, targetNodePath: path };
    if (id !== undefined) node.id = id;
    if (children.length === 0) {
      const text = plainText(el.children as RootContent[]).trim();
      if (text !== '') node.text = text;
    }
    return node;
  });
}

/** The kit tree of a wireframe body. */
export function parseKit(body: string): KitNode[] {
  return toKit(kitElements(parseMdx(body).children), null);
}

/** The whole document a design-mode frame shows: the body as written, less what would load from off the machine. */
export function designDocument(body: string): string {
  return (
    '<!doctype html><html><head><meta charset="utf-8">' +
    `<meta http-equiv="Content-Security-Policy" content="${kDesignPolicy}">` +
    '</head><body>' +
    stripRemoteLoads(body) +
    '</body></html>'
  );
}

const textAttr = (v: unknown) => (typeof v === 'string' ? v : typeof v === 'number' ? String(v) : '');

function nodeLabel(node: KitNode): string | undefined {
  for (const key of ['title', 'label', 'alt', 'placeholder']) {
    const v = node.attrs[key];
    if (typeof v === 'string' && v.trim() !== '') return v.trim();
    if (typeof v === 'number') return String(v);
  }
  return node.text?.trim() || node.id;
}

function KitElement({ node }: { node: KitNode }): ReactNode {
  const kids = node.children.map((c) => <KitElement key={c.targetNodePath} node={c} />);
  const a = node.attrs;
  let drawn: ReactNode;
  switch (node.tag) {
    case 'Screen':
      drawn = (
        <section className="flex flex-1 flex-col gap-2">
          {textAttr(a.title) !== '' && (
            <div className="text-xs text-[var(--muted-foreground)]">{textAttr(a.title)}</div>
          )}
          {kids}
        </section>
      );
      break;
    case 'Row':
      drawn = <div className="flex flex-row gap-2">{kids}</div>;
      break;
    case 'Col':
      drawn = <div className="flex flex-1 flex-col gap-2">{kids}</div>;
      break;
    case 'Sidebar':
      drawn = <nav className="flex w-40 flex-col gap-1 rounded bg-[var(--muted)] p-2">{kids}</nav>;
      break;
    case 'NavItem': {
      const active = a.active === true || a.active === 'true';
      drawn = (
        <div
          className={
            'rounded px-2 py-1 text-xs ' +
            (active ? 'bg-[var(--accent)] text-[var(--foreground)]' : 'text-[var(--muted-foreground)]')
          }
        >
          {textAttr(a.label)}
        </div>
      );
      break;
    }
    case 'Card':
      drawn = (
        <div className="flex flex-1 flex-col gap-2 rounded border border-[var(--border)] bg-[var(--background)] p-2">
          {textAttr(a.title) !== '' && <div className="text-xs font-semibold">{textAttr(a.title)}</div>}
          {kids}
        </div>
      );
      break;
    case 'List':
      drawn = (
        <div className="flex flex-col divide-y divide-[var(--border)] rounded border border-[var(--border)]">
          {kids}
        </div>
      );
      break;
    case 'ListItem':
      drawn = <div className="px-2 py-1 text-xs">{textAttr(a.label) || (node.text ?? '')}</div>;
      break;
    case 'Text': {
      const role = textAttr(a.role);
      const cls =
        role === 'heading'
          ? 'text-sm font-semibold'
          : role === 'caption'
            ? 'text-[11px] text-[var(--muted-foreground)]'
            : 'text-xs';
      drawn = <div className={cls}>{node.text ?? ''}</div>;
      break;
    }
    case 'Field':
      drawn = (
        <div className="flex flex-col gap-1">
          <div className="text-[11px] text-[var(--muted-foreground)]">{textAttr(a.label)}</div>
          <div className="h-7 rounded border border-[var(--border)] bg-[var(--background)]" />
        </div>
      );
      break;
    case 'Btn':
      drawn = (
        <div
          className={
            'inline-flex w-fit items-center rounded px-3 py-1 text-xs ' +
            (textAttr(a.variant) === 'primary'
              ? 'bg-[var(--primary)] text-[var(--primary-foreground)]'
              : 'border border-[var(--border)]')
          }
        >
          {textAttr(a.label)}
        </div>
      );
      break;
    case 'Image':
      drawn = (
        <div className="flex h-20 items-center justify-center rounded border border-dashed border-[var(--border)] text-xs text-[var(--muted-foreground)]">
          {textAttr(a.alt) || 'image'}
        </div>
      );
      break;
    default:
      drawn = (
        <div
          data-testid="kit-fallback"
          className="rounded border border-dashed border-[var(--border)] p-2 text-xs text-[var(--muted-foreground)]"
        >
          {'Unknown wireframe element · ' + node.tag}
        </div>
      );
  }
  return (
    <div
      data-node-id={node.id ?? node.targetNodePath}
      data-node-label={nodeLabel(node)}
      data-node-path={node.targetNodePath}
      data-node-tag={node.tag}
      className="contents"
    >
      {drawn}
    </div>
  );
}

export function WireframeSurface({
  block,
  onVisualAnchorContextMenu,
}: {
  block: MdxBlock;
  onVisualAnchorContextMenu?: VisualAnchorHandler;
}) {
  const attrs = block.attrs ?? {};
  const surface = ownEntry(kSurfaces, asText(attrs.surface)) ??
    kSurfaces.desktop ?? { width: 960, label: 'Desktop' };
  const design = asText(attrs.renderMode) === 'design';
  const body = block.children ?? '';
  const onContextMenu = (e: MouseEvent) => {
    if (onVisualAnchorContextMenu === undefined) return;
    if ((window.getSelection()?.toString() ?? '') !== '') return;
    const el = (e.target as Element).closest('[data-node-path]');
    if (el === null) return;
    e.preventDefault();
    const anchor: VisualAnchor = {
      anchorKind: 'visual',
      targetNodePath: el.getAttribute('data-node-path') ?? '',
      targetTag: el.getAttribute('data-node-tag') ?? 'Unknown',
    };
    const id = el.getAttribute('data-node-id');
    const label = el.getAttribute('data-node-label');
    if (id !== null) anchor.targetNodeId = id;
    if (label !== null) anchor.label = label;
    onVisualAnchorContextMenu(e, anchor);
  };
  let kit: KitNode[] = [];
  if (!design)
    try {
      kit = parseKit(body);
    } catch {
      kit = [];
    }
  return (
    <div data-testid="wireframe-surface">
      <BlockHeading>{'Wireframe · ' + surface.label}</BlockHeading>
      <div
        className="mx-auto overflow-hidden rounded-lg border border-[var(--border)] bg-[var(--background)] p-3"
        style={{ maxWidth: surface.width }}
        onContextMenu={design ? undefined : onContextMenu}
      >
        {design ? (
          <iframe
            title="Wireframe design mockup"
            data-testid="wireframe-design-frame"
            sandbox=""
            srcDoc={designDocument(body)}
            className="h-80 w-full bg-white"
          />
        ) : (
          <div className="flex flex-col gap-2">
            {kit.map((n) => (
              <KitElement key={n.targetNodePath} node={n} />
            ))}
          </div>
        )}
      </div>
    </div>
  );
}

export function BlockHeading({ children }: { children: ReactNode }) {
  return (
    <div className="mb-2 text-[11px] font-semibold tracking-wide text-[var(--muted-foreground)] uppercase">
      {children}
    </div>
  );
}
