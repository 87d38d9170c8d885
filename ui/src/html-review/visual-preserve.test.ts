import { describe, expect, it } from 'vitest';
import { restoreHidden, setAsideHidden } from './visual-preserve';

// The body as a DOM serialises it: what the editor's own write-back compares with.
const normalised = (html: string) => {
  const div = document.createElement('div');
  div.innerHTML = html;
  return div.innerHTML;
};

describe('what the Visual editor cannot show', () => {
  it.each([
    ['a script between paragraphs', '<p>a</p><script>if (a < b) run("</p>")</script><p>b</p>'],
    ['an event handler', '<p>a<img src="x.png" onerror="steal()" alt="x">b</p>'],
    ['a script address', '<p><a href="javascript:go()" title="t">go</a> <a href="#top">top</a></p>'],
    ['a template and a noscript', '<template><b>later</b></template><noscript>no js</noscript><p>x</p>'],
    ['comments', '<!-- keep me --><p>a<!-- and <b>me</b> --></p>'],
    ['a style and a frame', '<style>p{color:red}</style><iframe src="https://x.test/"></iframe><p>x</p>'],
    [
      'a custom element with its attributes',
      '<my-card x-data="{o:1}" hx-get="/a" onclick="f()">hi</my-card>',
    ],
    ['form addresses', '<form action="javascript:1"><button formaction="/go">go</button></form>'],
    [
      'svg animation',
      '<svg><circle r="1"><animate onbegin="f()" attributeName="r"></animate></circle></svg>',
    ],
  ])('%s is kept out of the editor and written back unchanged', (_name, body) => {
    const kept = setAsideHidden(body);
    const shown = kept.html.toLowerCase();
    for (const danger of ['<script', 'onerror', 'onclick', 'onbegin', 'javascript:', '<template', '<iframe'])
      expect(shown).not.toContain(danger);
    expect(restoreHidden(kept.html, kept)).toBe(normalised(body));
  });

  it('keeps what the user could see and edit', () => {
    const kept = setAsideHidden('<h1 id="t" class="big">Title</h1><p style="color: red">x <b>y</b></p>');
    expect(kept.html).toBe('<h1 id="t" class="big">Title</h1><p style="color: red">x <b>y</b></p>');
  });

  it('edits around hidden parts keep them in place; parts whose place was deleted go to the end', () => {
    const kept = setAsideHidden('<p>one</p><script>a()</script><p>two</p><script>b()</script>');
    const [first, second] = kept.html.match(/<!--[^>]*-->/g)!;
    // The first placeholder survives an edit, the second was deleted with its paragraph, one is copied.
    const edited = `<p>ONE</p>${first}<p>new</p>${first}`;
    expect(second).toBeDefined();
    expect(restoreHidden(edited, kept)).toBe('<p>ONE</p><script>a()</script><p>new</p><script>b()</script>');
  });

  it('attributes go back onto the element even when the editor changed it', () => {
    const kept = setAsideHidden('<p><img src="a.png" onload="x()"></p>');
    const edited = kept.html.replace('<p>', '<p class="moved">');
    expect(restoreHidden(edited, kept)).toBe('<p class="moved"><img src="a.png" onload="x()"></p>');
  });

  it('markers a document wrote itself are not mistaken for ours', () => {
    const body = '<p data-quor-keep-abc="0">x</p><!--quor-keep-abc:0-->';
    const kept = setAsideHidden(body);
    expect(restoreHidden(kept.html, kept)).toBe(normalised(body));
  });
});
