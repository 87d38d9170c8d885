import { render, screen, within } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import { drawnMarkdown } from './markdown-rules';
import MarkdownViewer from './MarkdownViewer';
import MdxSurface from './MdxSurface';
import { isRemoteAddress, sanitizeCss, sanitizeFragment } from './sanitize';

vi.mock('./MermaidDiagram', () => ({
  MermaidDiagram: ({ chart }: { chart: string }) => <div data-testid="mermaid-diagram">{chart}</div>,
}));
vi.mock('./CodeBlockView', () => ({
  CodeBlockView: ({ code, language }: { code: string; language: string | null }) => (
    <div data-testid="code-block-view" data-language={language ?? ''}>
      {code}
    </div>
  ),
}));

describe('MarkdownViewer', () => {
  it('shows raw HTML as its characters and empties javascript: links', () => {
    const { container } = render(
      <MarkdownViewer content={'Hello <b>bold</b>\n\n[x](javascript:alert(1)) [y](https://e.org)'} isDark />,
    );
    expect(container.querySelector('b')).toBeNull();
    expect(container.textContent).toContain('<b>bold</b>');
    const [bad, good] = [...container.querySelectorAll('a')];
    expect(bad?.getAttribute('href') ?? '').toBe('');
    expect(good).toHaveAttribute('href', 'https://e.org');
    expect(good).toHaveAttribute('target', '_blank');
    expect(good).toHaveAttribute('rel', 'noreferrer');
  });

  it('loads no image from off the machine', () => {
    const { container } = render(
      <MarkdownViewer content={'![tracker](https://e.org/p.png) ![local](pics/a.png)'} isDark />,
    );
    const images = container.querySelectorAll('img');
    expect([...images].map((i) => i.getAttribute('alt'))).toEqual(['local']);
    expect(container.textContent).toContain('tracker');
  });

  it('a mermaid fence is a diagram; a ts fence stays plain text outside blocks', () => {
    render(<MarkdownViewer content={'```mermaid\ngraph TD; A-->B\n```\n\n```ts\nlet a = 1;\n```'} isDark />);
    expect(screen.getByTestId('mermaid-diagram').textContent).toBe('graph TD; A-->B');
    expect(screen.queryByTestId('code-block-view')).toBeNull();
    expect(screen.getByText('let a = 1;').tagName).toBe('CODE');
  });
});

describe('MdxSurface', () => {
  const surface = (content: string) =>
    render(<MdxSurface content={content} filePath="/p/docs/canvas.mdx" isDark kind="canvas" />);

  it('highlights fences inside rich text; one-line code spans stay inline', () => {
    surface('Use `npm ci` here.\n\n```ts\nlet a = 1;\n```\n\n```\nplain\n```\n');
    const blocks = screen.getAllByTestId('code-block-view');
    expect(blocks.map((b) => b.getAttribute('data-language'))).toEqual(['ts', '']);
    expect(screen.getByText('npm ci').tagName).toBe('CODE');
  });

  it('reads values leniently: numbers where text is expected show empty', () => {
    surface(
      "<Table columns={['Name', 'Code']} rows={[['ok', 200], 'not a row']} />\n\n" +
        '<Endpoint path="/x" responses={[{ status: 200 }, { status: "201" }]} />\n',
    );
    const table = screen.getAllByRole('table')[0] as HTMLElement;
    const rows = within(table).getAllByRole('row');
    expect(rows.map((r) => [...r.children].map((c) => c.textContent))).toEqual([
      ['Name', 'Code'],
      ['ok', ''],
      [],
    ]);
    const endpoint = document.querySelector('[data-block-type="api-endpoint"]');
    expect([...(endpoint?.querySelectorAll('.font-mono') ?? [])].map((e) => e.textContent)).toEqual([
      '/x',
      '',
      '201',
    ]);
  });

  it('shows unregistered tags with their source, and parse failures in place of the document', () => {
    surface('<Gadget a="1" />\n');
    expect(screen.getByText('Unsupported MDX block · Gadget')).toBeInTheDocument();
    expect(screen.getByText('<Gadget a="1" />')).toBeInTheDocument();
    surface('<Callout>\n');
    expect(screen.getByText('MDX parse failed.')).toBeInTheDocument();
    surface('  \n');
    expect(
      screen.getByText('Canvas surface is empty. Add Markdown or registered MDX blocks in Raw mode.'),
    ).toBeInTheDocument();
  });

  it.each(['constructor', 'toString', '__proto__', 'hasOwnProperty'])(
    'a tag named %s is an unsupported block, not a crash',
    (name) => {
      surface(`<${name} tone="info" />\n\n<Callout tone="toString">\nok\n</Callout>\n`);
      expect(screen.getByText('Unsupported MDX block · ' + name)).toBeInTheDocument();
      expect(screen.getByText('ok')).toBeInTheDocument();
    },
  );

  it('draws a Diagram in its own shadow root, sanitised', () => {
    surface(
      '<Diagram data={{ html: \'<div class="box" onclick="x()">Box</div><script>bad()</script><a href="javascript:x()">l</a><img src="https://e.org/t.png">\', css: ".box { color: red } @import url(https://e.org/a.css);" }} />\n',
    );
    const host = screen.getByTestId('diagram-fragment');
    const root = host.shadowRoot;
    expect(root).not.toBeNull();
    expect(root?.querySelector('.box')?.textContent).toBe('Box');
    expect(root?.querySelector('[onclick]')).toBeNull();
    expect(root?.querySelector('script')).toBeNull();
    expect(root?.querySelector('a')?.getAttribute('href') ?? '').toBe('');
    expect(root?.querySelector('img')?.hasAttribute('src')).toBe(false);
    expect(root?.querySelector('style')?.textContent).toBe('.box { color: red } ');
    expect(document.querySelector('.box')).toBeNull();
  });
});

describe('sanitising', () => {
  it.each([
    ['a remote url()', 'a { background: url("https://e.org/x.png") }', 'a { background: none }'],
    ['a protocol-relative url()', 'a { background: url(//e.org/x.png) }', 'a { background: none }'],
    [
      'a data url()',
      'a { background: url(data:image/png;base64,AA==) }',
      'a { background: url(data:image/png;base64,AA==) }',
    ],
  ])('style text keeps no %s that leaves the machine', (_name, css, expected) => {
    expect(sanitizeCss(css)).toBe(expected);
  });

  // Each hides an address off the machine from a reader that matches text
  // instead of reading the style as the engine does.
  it.each([
    ['an escaped @import', 'a{} @\\69mport "https://e.org/a.css"; b{}', 'a{}  b{}'],
    ['an upper-case @import', '@IMPORT url(https://e.org/a.css);a{}', 'a{}'],
    ['an escaped url name', 'a { background: u\\72l(https://e.org/x.png) }', 'a { background: none }'],
    ['an escaped scheme', 'a { background: url("h\\74tps://e.org/x") }', 'a { background: none }'],
    [
      'image-set with a string',
      'a { background: image-set("https://e.org/x.png" 1x) }',
      'a { background: none }',
    ],
    [
      'a prefixed image-set around url()',
      'a { background: -webkit-image-set(url(//e.org/x.png) 1x, url(a.png) 2x) }',
      'a { background: none }',
    ],
    [
      'a url() nested in another call',
      'a { mask: cross-fade(url(https://e.org/x), none 50%) }',
      'a { mask: none }',
    ],
    ['a scheme without slashes', 'a { background: url(https:e.org/x.png) }', 'a { background: none }'],
    ['backslashes for slashes', "a { background: url('\\\\\\\\e.org/x') }", 'a { background: none }'],
    [
      'a comment inside the name',
      'a { background: url/**/("https://e.org/x") }',
      'a { background: url/**/("https://e.org/x") }',
    ],
    [
      'a line continued in the string',
      'a { background: url("https:/\\\n/e.org/x") }',
      'a { background: none }',
    ],
    [
      'a font off the machine',
      '@font-face { src: url(https://e.org/f.woff) format("woff") }',
      '@font-face { src: none format("woff") }',
    ],
    // Read in one pass: each open call rescanning the rest would take minutes here.
    ['calls nested deep and never closed', 'a{b:' + 'f('.repeat(100_000) + '"https://e.org/x"', 'a{b:none'],
    ['many remote calls', 'a{b:url(//e.org/x)}'.repeat(20_000), 'a{b:none}'.repeat(20_000)],
  ])('style text loads nothing through %s', (_name, css, expected) => {
    expect(sanitizeCss(css)).toBe(expected);
  });

  it.each([
    ['text that only names an address', 'a::after { content: "https://e.org" }'],
    ['a local image set', 'a { background: image-set("a.png" 1x, url(data:image/png;base64,AA==) 2x) }'],
    ['a blob url', 'a { background: url(blob:quorvane://localhost/1) }'],
    ['a relative url', 'a { background: url(pics/a.png) }'],
  ])('style text keeps %s', (_name, css) => {
    expect(sanitizeCss(css)).toBe(css);
  });

  it.each([
    ['https://e.org/x', true],
    ['//e.org/x', true],
    ['\\\\e.org/x', true],
    ['  HTTPS://e.org', true],
    ['ht\ttps://e.org', true],
    ['https:e.org', true],
    ['javascript:alert(1)', true],
    ['data:image/png;base64,AA==', false],
    ['blob:quorvane://localhost/1', false],
    ['pics/a.png', false],
    ['/pics/a.png', false],
    ['#top', false],
  ])('%s leaves the machine: %s', (address, remote) => {
    expect(isRemoteAddress(address)).toBe(remote);
  });

  it('keeps ordinary SVG markup', () => {
    expect(sanitizeFragment('<svg viewBox="0 0 4 4"><rect width="4" height="4"></rect></svg>')).toContain(
      '<rect',
    );
  });
});

describe('markdown compared as drawn', () => {
  it.each([
    ['a soft break and a blank', 'a\nb', 'a b', true],
    ['runs of blanks in text', 'a   b', 'a b', true],
    ['emphasis spelt two ways', '_a_ and __b__', '*a* and **b**', true],
    ['blanks in a code block', '```\na  b\n```', '```\na b\n```', false],
    ['blanks in a code span', '`a  b`', '`a b`', true],
    ['a tight and a loose list', '- a\n- b', '- a\n\n- b', false],
    ['lists from 0 and from 1', '0. a', '1. a', false],
    ['a task item and its escaped text', '- [ ] a', '- \\[ \\] a', false],
    ['an empty link and nothing', '[](./t.md)', '', false],
    ['raw HTML and its escaped text', 'a <b>', 'a \\<b>', true],
  ])('%s', (_name, a, b, alike) => {
    expect(drawnMarkdown(a) === drawnMarkdown(b)).toBe(alike);
  });
});
