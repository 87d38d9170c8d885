import { fireEvent, render, screen, within } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import { drawnMarkdown } from './markdown-rules';
import MarkdownViewer from './MarkdownViewer';
import MdxSurface from './MdxSurface';
import { isRemoteAddress, sanitizeCss, sanitizeFragment, stripRemoteLoads } from './sanitize';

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

  it('keeps a link title and the footnote attributes, and a footnote link moves both ways', () => {
    const { container } = render(
      <MarkdownViewer content={'[x](https://e.org "The title")\n\nSee[^n].\n\n[^n]: The note.'} isDark />,
    );
    expect(screen.getByText('x')).toHaveAttribute('title', 'The title');
    const ref = container.querySelector<HTMLAnchorElement>('a[data-footnote-ref]')!;
    expect(ref.id).not.toBe('');
    const label = container.querySelector('#' + ref.getAttribute('aria-describedby')!);
    expect(label?.textContent).toBe('Footnotes');
    fireEvent.click(ref);
    const note = document.activeElement!;
    expect(note.textContent).toContain('The note.');
    expect('#' + note.id).toBe(ref.getAttribute('href'));
    const back = note.querySelector<HTMLAnchorElement>('a[data-footnote-backref]')!;
    expect(back.getAttribute('href')).toBe('#' + ref.id);
    fireEvent.click(back);
    expect(document.activeElement).toBe(ref);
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

  // A custom property is carried as written into whatever reads it through var().
  it.each([
    [
      'a remote string in a custom property',
      'a { --u: "https://e.org/x"; background: image-set(var(--u) 1x) }',
      'a { --u: none; background: image-set(var(--u) 1x) }',
    ],
    [
      'an escaped custom property name',
      "a { -\\-u : /* c */ '//e.org/x' 1x }",
      'a { -\\-u : /* c */ none 1x }',
    ],
    [
      'a remote string in a block inside a custom property',
      'a { --u: { x; "https://e.org/x" } }',
      'a { --u: { x; none } }',
    ],
    ['a remote url in a custom property', 'a { --u: url(https://e.org/x) }', 'a { --u: none }'],
    [
      'a registered initial value',
      '@property --u { syntax: "<string>"; initial-value: "https://e.org/x" }',
      '@property --u { syntax: "<string>"; initial-value: none }',
    ],
    [
      'a custom function result',
      '@function --f() { result: "https://e.org/x" }',
      '@function --f() { result: none }',
    ],
  ])('style text loads nothing through %s', (_name, css, expected) => {
    expect(sanitizeCss(css)).toBe(expected);
  });

  it.each([
    ['a local string in a custom property', 'a { --u: "pics/a.png"; background: image-set(var(--u) 1x) }'],
    ['text after a custom property', 'a { --u: 1; } b::after { content: "https://e.org" }'],
  ])('style text keeps %s', (_name, css) => {
    expect(sanitizeCss(css)).toBe(css);
  });

  // SVG paint and references read their value as style text.
  const svgLoads = [
    ['fill', '<rect fill="url(https://e.org/p.svg#g)"></rect>'],
    ['stroke', '<rect stroke="url(//e.org/p.svg#g) red"></rect>'],
    ['mask', '<rect mask="URL(https://e.org/m.svg#m)"></rect>'],
    ['clip-path', '<rect clip-path="u\\72l(https://e.org/c.svg#c)"></rect>'],
    ['marker-start', '<path marker-start=" url( \'https://e.org/m.svg#a\' ) "></path>'],
    ['marker-mid', '<path marker-mid="url(&quot;h\\74tps://e.org/m.svg#a&quot;)"></path>'],
    ['marker-end', '<path marker-end="url(https:e.org/m.svg#a)"></path>'],
    ['filter', '<rect filter="url(https://e.org/f.svg#f)"></rect>'],
  ];
  const localSvg =
    '<svg><defs><linearGradient id="g"></linearGradient></defs><rect fill="url(#g)" marker-end="url(\'#m\')" style="fill: url(#g)"></rect></svg>';

  it.each(svgLoads)('a fragment loads nothing through an SVG %s', (_name, markup) => {
    const html = sanitizeFragment('<svg>' + markup + '</svg>');
    expect(html).not.toContain('e.org');
    expect(html).toContain('<svg>');
  });

  it.each([
    ...svgLoads,
    ['style block', '<style>rect { fill: url(https://e.org/p.svg#g) }</style>'],
    [
      'animated fill',
      '<rect><animate attributeName="fill" values="red;url(https://e.org/p.svg#g)"></animate></rect>',
    ],
    ['set fill', '<rect><set attributeName="fill" to="url(//e.org/p.svg#g)"></set></rect>'],
  ])('a design document loads nothing through an SVG %s', (_name, markup) => {
    const html = stripRemoteLoads('<svg>' + markup + '</svg>');
    expect(html).not.toContain('e.org');
    expect(html).toContain('<svg>');
  });

  it('keeps SVG references to the document itself', () => {
    for (const clean of [sanitizeFragment, stripRemoteLoads]) {
      const out = new DOMParser().parseFromString(clean(localSvg), 'text/html');
      const rect = out.querySelector('rect')!;
      expect([
        rect.getAttribute('fill'),
        rect.getAttribute('marker-end'),
        rect.getAttribute('style'),
      ]).toEqual(['url(#g)', "url('#m')", 'fill: url(#g)']);
    }
  });

  // A form's named fields shadow the form's own properties in the engine;
  // jsdom does not do that, so the fields are put in front here as it would.
  const kShadowed = ['attributes', 'setAttribute', 'removeAttribute', 'nodeName', 'textContent'];
  function shadowFormFields() {
    const proto = HTMLFormElement.prototype;
    const own = kShadowed.map((name) => [name, Object.getOwnPropertyDescriptor(proto, name)] as const);
    for (const name of kShadowed) {
      const inherited = (form: HTMLFormElement) =>
        Reflect.get(Object.getPrototypeOf(HTMLFormElement.prototype) as object, name, form) as unknown;
      Object.defineProperty(proto, name, {
        configurable: true,
        get(this: HTMLFormElement) {
          return this.elements.namedItem(name) ?? inherited(this);
        },
      });
    }
    return () => {
      for (const [name, d] of own)
        if (d === undefined) Reflect.deleteProperty(proto, name);
        else Object.defineProperty(proto, name, d);
    };
  }

  it.each(kShadowed)('a form with a field named %s is cleaned, not a crash', (field) => {
    const markup = `<form style="background:url(//e.org/x)" action="https://e.org/f"><input name="${field}"><img src="https://e.org/t.png" alt="t"></form><p>after</p>`;
    const restore = shadowFormFields();
    try {
      const form = new DOMParser()
        .parseFromString(markup, 'text/html')
        .querySelector('form') as unknown as Record<string, unknown>;
      expect((form[field] as Element).tagName).toBe('INPUT');
      const html = stripRemoteLoads(markup);
      expect(html).not.toContain('e.org');
      expect(html).toContain(`<input name="${field}">`);
      expect(html).toContain('<p>after</p>');
      expect(sanitizeFragment(markup)).not.toContain('e.org');
    } finally {
      restore();
    }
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
