// What the Visual editor must not show or run, set aside before the body is
// handed to it and put back when its text is written to the file: scripts,
// templates, frames, comments and the like become placeholder comments;
// event handlers and script addresses are taken off their elements and
// remembered by a marker attribute. Everything else passes DOMPurify.
import DOMPurify from 'dompurify';

/** Elements kept whole, out of the editor's sight. */
const kHiddenTags = new Set([
  'script',
  'noscript',
  'template',
  'style',
  'link',
  'meta',
  'base',
  'iframe',
  'frame',
  'frameset',
  'object',
  'embed',
  'applet',
]);

const kCustomElement = /^[a-z][a-z0-9]*-[a-z0-9.-]*$/;

export interface SetAside {
  /** The body as the editor gets it. */
  html: string;
  /** The nodes that stand for the placeholders, by number. */
  nodes: Node[];
  /** Elements that lost attributes, by their marker's number: all their attributes as they were, in order, and the names taken. */
  attributes: { original: [string, string][]; taken: Set<string> }[];
  /** Names the placeholders and markers of this one set-aside. */
  token: string;
}

const inertDocument = () => document.implementation.createHTMLDocument('');

export function setAsideHidden(bodyHtml: string): SetAside {
  const doc = inertDocument();
  const root = doc.createElement('div');
  root.innerHTML = bodyHtml;
  const token = Math.random().toString(36).slice(2, 10);
  const nodes: Node[] = [];
  const attributes: SetAside['attributes'] = [];
  const placeholder = (node: Node, copy = false) => {
    const mark = doc.createComment(`quor-keep-${token}:${nodes.length}`);
    nodes.push(copy ? node.cloneNode(true) : node);
    node.parentNode!.replaceChild(mark, node);
  };

  // Comments and hidden elements first, so the sanitiser never meets them.
  const walker = doc.createTreeWalker(root, NodeFilter.SHOW_ELEMENT | NodeFilter.SHOW_COMMENT);
  const found: Node[] = [];
  for (let n = walker.nextNode(); n; n = walker.nextNode())
    if (n.nodeType === Node.COMMENT_NODE || kHiddenTags.has((n as Element).localName)) found.push(n);
  // In document order: once an element is set aside, its inner nodes are no longer in root.
  for (const n of found) if (root.contains(n)) placeholder(n);

  const purify = DOMPurify(window);
  purify.addHook('uponSanitizeElement', (node, data) => {
    // Whatever else the sanitiser would drop is kept whole too.
    if (node.nodeType !== Node.ELEMENT_NODE || node === root || !node.parentNode) return;
    // A copy: the sanitiser still cleans out the node it was handed.
    if (!data.allowedTags[data.tagName] && !kCustomElement.test(data.tagName)) placeholder(node, true);
  });
  const originals = new Map<Element, [string, string][]>();
  purify.addHook('beforeSanitizeAttributes', (node) => {
    if (node.nodeType === Node.ELEMENT_NODE && (node as Element).attributes.length > 0)
      originals.set(
        node as Element,
        [...(node as Element).attributes].map((a) => [a.name, a.value]),
      );
  });
  purify.sanitize(root, {
    IN_PLACE: true,
    // Only our placeholders are comments by now.
    ADD_TAGS: ['#comment'],
    CUSTOM_ELEMENT_HANDLING: {
      tagNameCheck: kCustomElement,
      attributeNameCheck: /^(?!on)/i,
      allowCustomizedBuiltInElements: false,
    },
  });
  const taken = new Map<Element, Set<string>>();
  for (const entry of purify.removed as { attribute?: Attr | null; from?: Element }[]) {
    if (!entry.attribute || !entry.from) continue;
    const names = taken.get(entry.from) ?? new Set<string>();
    names.add(entry.attribute.name);
    taken.set(entry.from, names);
  }
  for (const [el, names] of taken) {
    const original = originals.get(el);
    if (!root.contains(el) || !original) continue;
    el.setAttribute(`data-quor-keep-${token}`, String(attributes.length));
    attributes.push({ original, taken: names });
  }
  return { html: root.innerHTML, nodes, attributes, token };
}

// The taken attributes back at their places; the editor's own changes to
// the others stay, and attributes it added come after.
function restoreAttributes(el: Element, entry: SetAside['attributes'][number]) {
  const now = new Map([...el.attributes].map((a) => [a.name, a.value]));
  const order: [string, string][] = [];
  for (const [name, value] of entry.original) {
    if (entry.taken.has(name)) order.push([name, value]);
    else if (now.has(name)) order.push([name, now.get(name)!]);
    now.delete(name);
  }
  order.push(...now);
  for (const a of [...el.attributes]) el.removeAttribute(a.name);
  for (const [name, value] of order) el.setAttribute(name, value);
}

/** The editor's body with what was set aside back in place. */
export function restoreHidden(editedHtml: string, kept: SetAside): string {
  const doc = inertDocument();
  const root = doc.createElement('div');
  root.innerHTML = editedHtml;
  const marker = `data-quor-keep-${kept.token}`;
  for (const el of [...root.querySelectorAll(`[${marker}]`)]) {
    const entry = kept.attributes[Number(el.getAttribute(marker))];
    el.removeAttribute(marker);
    if (entry) restoreAttributes(el, entry);
  }
  const placed = new Set<number>();
  const pattern = new RegExp(`^quor-keep-${kept.token}:(\\d+)$`);
  const walker = doc.createTreeWalker(root, NodeFilter.SHOW_COMMENT);
  const marks: Comment[] = [];
  for (let n = walker.nextNode(); n; n = walker.nextNode()) marks.push(n as Comment);
  for (const mark of marks) {
    const m = pattern.exec(mark.data);
    if (!m) continue;
    const index = Number(m[1]);
    const node = kept.nodes[index];
    // A copy of a placeholder (pasted twice) gets nothing.
    if (node === undefined || placed.has(index)) mark.remove();
    else mark.replaceWith(doc.importNode(node, true));
    placed.add(index);
  }
  // The user cannot see these, so deleting the text around them must not delete them.
  kept.nodes.forEach((node, index) => {
    if (!placed.has(index)) root.appendChild(doc.importNode(node, true));
  });
  return root.innerHTML;
}
