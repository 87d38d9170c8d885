import { parse } from 'parse5';
import { describe, expect, it } from 'vitest';
import type { ReviewThread } from '../review-comments/review-types';
import { readHtmlLayout } from './comment-layer';
import { buildViewPage } from './view-page';

type Node = {
  nodeName: string;
  tagName?: string;
  attrs?: { name: string; value: string }[];
  childNodes?: Node[];
  mode?: string;
};

function* walk(node: Node): Generator<Node> {
  for (const child of node.childNodes ?? []) {
    yield child;
    yield* walk(child);
  }
}
const attr = (n: Node, name: string) => n.attrs?.find((a) => a.name === name)?.value;

const thread: ReviewThread = { id: 't1', anchor: { quote: 'Hi' }, kind: 'tag', label: 'x', thread: [] };

// How a browser reads the built page: its mode, whether the policy is the
// head's first child, and which scripts carry the nonce.
function read(page: string) {
  const doc = parse(page) as unknown as Node;
  const all = [...walk(doc)];
  const head = all.find((n) => n.tagName === 'head')!;
  const first = head.childNodes?.find((n) => n.tagName);
  const policy =
    first?.tagName === 'meta' && attr(first, 'http-equiv') === 'Content-Security-Policy'
      ? attr(first, 'content')
      : undefined;
  const scripts = all.filter((n) => n.tagName === 'script' && attr(n, 'type') !== 'application/json');
  return {
    mode: doc.mode,
    policy,
    noncedScripts: scripts.filter((n) => attr(n, 'nonce') === 'N1').length,
    otherScripts: scripts.filter((n) => attr(n, 'nonce') !== 'N1').length,
  };
}

const build = (content: string, threads: ReviewThread[], nonce: string | null) =>
  buildViewPage({ content, layout: readHtmlLayout(content), threads, helperKey: 'k', nonce });
const kPolicy = `<meta http-equiv="Content-Security-Policy" content="script-src 'nonce-N1'">`;

describe('the View frame page', () => {
  // Whatever a file begins with, the policy comes before it: characters that
  // are not the parser's spaces, and comments ended as HTML ends them, made
  // the doctype look later than the page's first script.
  it.each([
    [
      'a doctype and a head script',
      '<!DOCTYPE html><html><head><script>x()</script></head><body><p>Hi</p></body></html>',
    ],
    ['a doctype after a comment', '<!-- c --> <!doctype html><body><p>Hi</p><script>x()</script>'],
    ['no doctype', '<html><head><script>x()</script></head><body><p>Hi</p></body></html>'],
    ['no body tag', '<!DOCTYPE html><script>x()</script><p>Hi</p>'],
    ['a no-break space first', '\u00a0<!DOCTYPE html><script>x()</script><p>Hi</p>'],
    ['a vertical tab first', '\u000b<!DOCTYPE html><script>x()</script><p>Hi</p>'],
    ['a line separator first', '\u2028<!DOCTYPE html><body><script>x()</script><p>Hi</p>'],
    ['a byte order mark first', '\ufeff<!DOCTYPE html><script>x()</script><p>Hi</p>'],
    ['a comment ended by "<!-->"', '<!--><script>x()</script><!-- --><!DOCTYPE html><body><p>Hi</p>'],
    ['a comment ended by "<!--->"', '<!---><script>x()</script><!-- --><!DOCTYPE html><body><p>Hi</p>'],
    ['a comment ended by "--!>"', '<!-- a --!><script>x()</script><!-- --><!DOCTYPE html><body><p>Hi</p>'],
    [
      'a saved comment runtime of its own',
      '<!DOCTYPE html><body><p>Hi</p><script id="quor-comment-runtime">x()</script><script>y()</script></body>',
    ],
  ])("with %s, blocks the page's scripts first and lets only ours run", (_name, content) => {
    const page = build(content, [thread], 'N1');
    expect(page.startsWith(kPolicy)).toBe(true);
    const got = read(page);
    expect(got.policy).toBe("script-src 'nonce-N1'");
    // The helper and the comment runtime; the file's saved runtime is cut out.
    expect(got.noncedScripts).toBe(2);
    expect(got.otherScripts).toBe(1);
    expect(page).toContain('<p>Hi</p>');
  });

  it("sets no policy once the file's scripts are allowed, and keeps the doctype", () => {
    const content = '<!DOCTYPE html><html><head><script>x()</script></head><body><p>Hi</p></body></html>';
    const got = read(build(content, [], null));
    expect(got).toEqual({ mode: 'no-quirks', policy: undefined, noncedScripts: 0, otherScripts: 2 });
  });
});
