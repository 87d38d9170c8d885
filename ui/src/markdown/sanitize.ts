// Document fragments made safe to insert: no scripts, no handlers, no
// javascript: addresses, and nothing that would load from off the machine.
import DOMPurify from 'dompurify';

/** An address that would reach outside the machine (a scheme with //, or a protocol-relative one). */
export function isRemoteAddress(src: string): boolean {
  const s = src.trim();
  return /^([a-z][a-z0-9+.-]*:)?\/\//i.test(s) && !/^file:/i.test(s);
}

/** Style text without @import rules and without url()s that leave the machine. */
export function sanitizeCss(css: string): string {
  return css
    .replace(/@import[^;]*;?/gi, '')
    .replace(/url\(\s*(['"]?)(.*?)\1\s*\)/gi, (whole, _q: string, address: string) =>
      isRemoteAddress(address) ? 'none' : whole,
    );
}

const kLoadingAttributes = new Set([
  'src',
  'srcset',
  'href',
  'xlink:href',
  'poster',
  'data',
  'action',
  'background',
]);

const isRemoteList = (name: string, value: string) =>
  (name === 'srcset' ? value.split(',').map((v) => v.trim().split(/\s+/)[0] ?? '') : [value]).some(
    isRemoteAddress,
  );

/**
 * The markup with every address that would load from off the machine taken
 * out, everything else as written. The parse is inert: nothing loads while
 * it runs.
 */
export function stripRemoteLoads(html: string): string {
  const doc = new DOMParser().parseFromString('<!doctype html><body>' + html, 'text/html');
  for (const el of doc.body.querySelectorAll('*')) {
    for (const attr of [...el.attributes]) {
      const name = attr.name.toLowerCase();
      if (name === 'style') el.setAttribute(attr.name, sanitizeCss(attr.value));
      else if (kLoadingAttributes.has(name) && !(el.nodeName === 'A' && name === 'href'))
        if (isRemoteList(name, attr.value)) el.removeAttribute(attr.name);
    }
    if (el.nodeName === 'STYLE') el.textContent = sanitizeCss(el.textContent ?? '');
  }
  return doc.body.innerHTML;
}

let purifier: ReturnType<typeof DOMPurify> | null = null;

function instance(): ReturnType<typeof DOMPurify> {
  if (purifier !== null) return purifier;
  const p = DOMPurify(window);
  p.addHook('uponSanitizeAttribute', (node, data) => {
    const name = data.attrName.toLowerCase();
    if (name === 'style') data.attrValue = sanitizeCss(data.attrValue);
    else if (kLoadingAttributes.has(name) && !(node.nodeName === 'A' && name === 'href'))
      if (isRemoteList(name, data.attrValue)) data.keepAttr = false;
  });
  p.addHook('afterSanitizeAttributes', (node) => {
    if (node.nodeName === 'A' && node.hasAttribute('href')) {
      node.setAttribute('target', '_blank');
      node.setAttribute('rel', 'noreferrer');
    }
  });
  purifier = p;
  return p;
}

/** The HTML fragment with script, style, iframe, object and embed elements, handlers and unsafe addresses removed. */
export function sanitizeFragment(html: string): string {
  return instance().sanitize(html, {
    FORBID_TAGS: ['script', 'style', 'iframe', 'object', 'embed', 'link', 'meta', 'base'],
  });
}
