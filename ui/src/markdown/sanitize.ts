// Document fragments made safe to insert: no scripts, no handlers, no
// javascript: addresses, and nothing that would load from off the machine.
import DOMPurify from 'dompurify';

// Schemes that never leave the machine.
const kLocalSchemes = new Set(['data', 'blob', 'file', 'about']);

/**
 * An address that would reach outside the machine: any scheme but the local
 * ones (a special scheme needs no slashes: "https:e.org" is a host), or a
 * protocol-relative one. Tabs and line breaks are dropped and the ends
 * trimmed first, as the address parser does.
 */
export function isRemoteAddress(src: string): boolean {
  // eslint-disable-next-line no-control-regex
  const s = src.replace(/[\t\n\r]/g, '').replace(/^[\u0000-\u0020]+|[\u0000-\u0020]+$/g, '');
  const scheme = /^([a-z][a-z0-9+.-]*):/i.exec(s)?.[1];
  if (scheme !== undefined) return !kLocalSchemes.has(scheme.toLowerCase());
  return /^[\\/]{2}/.test(s);
}

// Style text is read the way the engine reads it (escapes, comments,
// strings, url tokens), so a name spelt with escapes (`@\69mport`,
// `u\72l(`) or an address inside any function (`image-set("https://...")`)
// is seen for what it is.
type CssToken =
  | { kind: 'at'; name: string; text: string }
  | { kind: 'function'; name: string; text: string }
  | { kind: 'url'; value: string; bad: boolean; text: string }
  | { kind: 'string'; value: string; text: string }
  | { kind: 'ident'; name: string; text: string }
  | { kind: 'other'; text: string };

const isHex = (c: string) => /^[0-9a-f]$/i.test(c);
const isNameChar = (c: string) => /^[a-z0-9_-]$/i.test(c) || c > '\u007f';
const isNameStart = (c: string) => /^[a-z_]$/i.test(c) || c > '\u007f';
const startsEscape = (css: string, i: number) => css[i] === '\\' && i + 1 < css.length && css[i + 1] !== '\n';

/** The escape at `i` (a backslash): its character and where it ends. */
function readEscape(css: string, i: number): [string, number] {
  let j = i + 1;
  if (j >= css.length) return ['\ufffd', j];
  if (!isHex(css[j]!)) return [css[j]!, j + 1];
  let hex = '';
  while (j < css.length && hex.length < 6 && isHex(css[j]!)) hex += css[j++];
  if (j < css.length && /[ \t\n]/.test(css[j]!)) j++;
  const code = parseInt(hex, 16);
  const char =
    code === 0 || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff)
      ? '\ufffd'
      : String.fromCodePoint(code);
  return [char, j];
}

/** The name at `i`, escapes decoded, and where it ends. */
function readName(css: string, i: number): [string, number] {
  let name = '';
  while (i < css.length) {
    if (isNameChar(css[i]!)) name += css[i++];
    else if (startsEscape(css, i)) {
      const [c, next] = readEscape(css, i);
      name += c;
      i = next;
    } else break;
  }
  return [name, i];
}

const startsName = (css: string, i: number) =>
  isNameStart(css[i] ?? '') ||
  startsEscape(css, i) ||
  (css[i] === '-' && (isNameStart(css[i + 1] ?? '') || css[i + 1] === '-' || startsEscape(css, i + 1)));

function tokenize(source: string): CssToken[] {
  // eslint-disable-next-line no-control-regex
  const css = source.replace(/\r\n?|\f/g, '\n').replace(/\u0000/g, '\ufffd');
  const tokens: CssToken[] = [];
  let i = 0;
  while (i < css.length) {
    const start = i;
    const c = css[i]!;
    if (c === '/' && css[i + 1] === '*') {
      const end = css.indexOf('*/', i + 2);
      i = end === -1 ? css.length : end + 2;
      tokens.push({ kind: 'other', text: css.slice(start, i) });
    } else if (c === '"' || c === "'") {
      let value = '';
      i++;
      while (i < css.length && css[i] !== c && css[i] !== '\n') {
        if (css[i] === '\\') {
          if (css[i + 1] === '\n') i += 2;
          else {
            const [e, next] = readEscape(css, i);
            value += e;
            i = next;
          }
        } else value += css[i++];
      }
      if (css[i] === c) i++;
      tokens.push({ kind: 'string', value, text: css.slice(start, i) });
    } else if (c === '@' && startsName(css, i + 1)) {
      const [name, end] = readName(css, i + 1);
      i = end;
      tokens.push({ kind: 'at', name: name.toLowerCase(), text: css.slice(start, i) });
    } else if (startsName(css, i)) {
      const [name, end] = readName(css, i);
      i = end;
      if (css[i] !== '(') {
        tokens.push({ kind: 'ident', name, text: css.slice(start, i) });
        continue;
      }
      i++;
      let ws = i;
      while (ws < css.length && /[ \t\n]/.test(css[ws]!)) ws++;
      if (name.toLowerCase() !== 'url' || css[ws] === '"' || css[ws] === "'") {
        tokens.push({ kind: 'function', name: name.toLowerCase(), text: css.slice(start, i) });
        continue;
      }
      // An unquoted url token, up to its parenthesis.
      let value = '';
      let bad = false;
      i = ws;
      while (i < css.length && css[i] !== ')') {
        if (css[i] === '\\' && css[i + 1] !== '\n') {
          const [e, next] = readEscape(css, i);
          value += e;
          i = next;
        } else {
          if (/["'( \t\n]/.test(css[i]!) || css[i]! < ' ') bad = true;
          value += css[i++];
        }
      }
      if (i < css.length) i++;
      tokens.push({ kind: 'url', value: value.trim(), bad, text: css.slice(start, i) });
    } else {
      i++;
      tokens.push({ kind: 'other', text: c });
    }
  }
  return tokens;
}

const leavesMachine = (t: CssToken) =>
  (t.kind === 'url' && (t.bad || isRemoteAddress(t.value))) ||
  (t.kind === 'string' && isRemoteAddress(t.value));

const isBlank = (t: CssToken) => t.kind === 'other' && (/^[ \t\n]$/.test(t.text) || t.text.startsWith('/*'));

// Declarations whose value is carried elsewhere as written (var(), a custom
// function's result, a registered property's initial value): a bare string
// there can end up inside image-set() and load.
const carriesValue = (name: string) =>
  name.startsWith('--') || ['initial-value', 'result'].includes(name.toLowerCase());

/**
 * Style text without @import rules and without anything that loads from off
 * the machine: a url token or a function call (url(), image-set(), any
 * other) holding a remote address, however deep, becomes `none`, and so
 * does a remote string anywhere in a custom property's value. One pass:
 * the outermost open call takes the mark of anything remote inside it.
 */
export function sanitizeCss(css: string): string {
  const tokens = tokenize(css);
  const out: string[] = [];
  // The custom property (or descriptor like it) being read, and the braces open inside its value.
  let carried: { braces: number } | null = null;
  // Open parentheses; `call` is where the outermost open function call began in `out`.
  let depth = 0;
  let call: { depth: number; at: number; remote: boolean } | null = null;
  const closeCall = () => {
    if (call === null) return;
    if (call.remote) {
      out.length = call.at;
      out.push('none');
    }
    call = null;
  };
  for (let i = 0; i < tokens.length; i++) {
    const t = tokens[i]!;
    if (t.kind === 'at' && t.name === 'import') {
      while (i < tokens.length && tokens[i]!.text !== ';') i++;
      continue;
    }
    if (t.kind === 'function') {
      depth++;
      call ??= { depth, at: out.length, remote: false };
    } else if (t.text === '(') depth++;
    else if (t.text === ')' && depth > 0) depth--;
    if (carried === null) {
      if (t.kind === 'ident' && depth === 0 && carriesValue(t.name)) {
        let j = i + 1;
        while (j < tokens.length && isBlank(tokens[j]!)) j++;
        if (tokens[j]?.text === ':') carried = { braces: 0 };
      }
    } else if (t.text === '{') carried.braces++;
    else if (t.text === '}') carried = carried.braces === 0 ? null : { braces: carried.braces - 1 };
    else if (t.text === ';' && depth === 0 && carried.braces === 0) carried = null;
    if (leavesMachine(t)) {
      if (call !== null) call.remote = true;
      else if (t.kind === 'url' || carried !== null) {
        out.push('none');
        continue;
      }
    }
    out.push(t.text);
    if (call !== null && depth < call.depth) closeCall();
  }
  closeCall();
  return out.join('');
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

// Attributes read as style values (SVG presentation attributes that take a
// url(), and the values SMIL animations set them to).
const kStyleValueAttributes = new Set([
  'fill',
  'stroke',
  'mask',
  'clip-path',
  'marker',
  'marker-start',
  'marker-mid',
  'marker-end',
  'filter',
  'cursor',
  'from',
  'to',
  'by',
  'values',
]);

const isRemoteList = (name: string, value: string) =>
  (name === 'srcset' ? value.split(',').map((v) => v.trim().split(/\s+/)[0] ?? '') : [value]).some(
    isRemoteAddress,
  );

/** Whether the attribute (not `style`) would load from off the machine on the element named `nodeName`. */
function attributeLoads(nodeName: string, name: string, value: string): boolean {
  if (kStyleValueAttributes.has(name)) return sanitizeCss(value) !== value;
  return kLoadingAttributes.has(name) && !(nodeName === 'A' && name === 'href') && isRemoteList(name, value);
}

// A parsed form's named fields shadow its own properties (an input named
// `attributes` or `setAttribute`), so elements are read through the prototypes.
const nodeNameOf = Object.getOwnPropertyDescriptor(Node.prototype, 'nodeName')!.get!;
const attributesOf = Object.getOwnPropertyDescriptor(Element.prototype, 'attributes')!.get!;
const textContentOf = Object.getOwnPropertyDescriptor(Node.prototype, 'textContent')!;
const { setAttribute, removeAttribute } = Element.prototype;

/**
 * The markup with every address that would load from off the machine taken
 * out, everything else as written. The parse is inert: nothing loads while
 * it runs.
 */
export function stripRemoteLoads(html: string): string {
  const doc = new DOMParser().parseFromString('<!doctype html><body>' + html, 'text/html');
  for (const el of doc.body.querySelectorAll('*')) {
    const nodeName = nodeNameOf.call(el) as string;
    for (const attr of [...(attributesOf.call(el) as NamedNodeMap)]) {
      const name = attr.name.toLowerCase();
      if (name === 'style') setAttribute.call(el, attr.name, sanitizeCss(attr.value));
      else if (attributeLoads(nodeName, name, attr.value)) removeAttribute.call(el, attr.name);
    }
    // An SVG style element's name is lower case.
    if (nodeName.toLowerCase() === 'style')
      textContentOf.set!.call(el, sanitizeCss((textContentOf.get!.call(el) as string | null) ?? ''));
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
    else if (attributeLoads(node.nodeName, name, data.attrValue)) data.keepAttr = false;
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
