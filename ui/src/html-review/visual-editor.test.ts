import { afterEach, describe, expect, it } from 'vitest';
import { encodeEmbeddedThreads } from '../review-comments/comment-json';
import type { ReviewThread } from '../review-comments/review-types';
import { bodyFromEditor, prepareVisual } from './HtmlVisualEditor';
import { bindCommentClicks, highlightThreads } from './visual-highlights';

const thread = (id: string, quote: string, extra: Partial<ReviewThread> = {}): ReviewThread => ({
  id,
  anchor: { quote },
  kind: 'comment',
  thread: [{ author: 'ana', text: 'note ' + id, ts: '' }],
  ...extra,
});

const layer = (threads: ReviewThread[]) =>
  `<script type="application/json" id="quor-comments">${encodeEmbeddedThreads(threads)}</script>`;

describe('the file as the Visual editor takes it', () => {
  const file =
    '<html><head><style>h1{color:red}</style><link rel="stylesheet" href="local.css">' +
    '<link rel="stylesheet" href="https://cdn.test/x.css"><link rel="stylesheet" href="//cdn.test/y.css">' +
    '</head><body><h1>Title</h1><script>track()</script>' +
    layer([thread('t1', 'Title')]) +
    '<style id="quor-comment-style">x</style></body></html>';

  it('shows the bare body, takes the page styles and only stylesheets on this machine', () => {
    const mounted = prepareVisual(file);
    expect(mounted.kept.html).toMatch(/^<h1>Title<\/h1><!--quor-keep-\w+:0-->$/);
    expect(mounted.styles).toBe('h1{color:red}');
    expect(mounted.links).toEqual(['local.css']);
    expect(mounted.corrupt).toBe(false);
  });

  it('page styles reach the editor frame without their loads from off the machine', () => {
    const mounted = prepareVisual(
      '<html><head><style>@\\69mport "https://cdn.test/a.css"; h1{background:image-set("https://cdn.test/t.png" 1x)}</style>' +
        '</head><body><h1>T</h1></body></html>',
    );
    expect(mounted.styles).toBe(' h1{background:none}');
  });

  it("the editor's highlights and popups never reach the file; the script does", () => {
    const mounted = prepareVisual(file);
    const value = mounted.kept.html.replace(
      'Title',
      '<span data-quor-id="t1" style="x">Ti</span>tle<div data-quor-popup="">note</div>',
    );
    expect(bodyFromEditor(value, mounted.kept)).toBe('<h1>Title</h1><script>track()</script>');
  });

  it('an unreadable comment block stays in the body as it was', () => {
    const corrupt = '<body><p>x</p><script type="application/json" id="quor-comments">{oops</script></body>';
    const mounted = prepareVisual(corrupt);
    expect(mounted.corrupt).toBe(true);
    expect(bodyFromEditor(mounted.kept.html, mounted.kept)).toBe(
      '<p>x</p><script type="application/json" id="quor-comments">{oops</script>',
    );
  });
});

describe('highlights and popups in the editor document', () => {
  afterEach(() => {
    document.body.innerHTML = '';
  });

  it('wraps each found quote, also across elements, and unwraps old highlights first', () => {
    document.body.innerHTML = '<p id="r">Alpha <b>beta</b> gamma delta</p>';
    const root = document.getElementById('r')!;
    const threads = [
      thread('a', 'pha be'),
      thread('t', 'delta', { kind: 'tag', label: 'x', thread: [] }),
      thread('gone', 'nowhere'),
    ];
    highlightThreads(document, root, threads);
    highlightThreads(document, root, threads);
    const marks = [...root.querySelectorAll('[data-quor-id]')];
    expect(marks.map((m) => [m.getAttribute('data-quor-id'), m.textContent])).toEqual([
      ['a', 'pha be'],
      ['t', 'delta'],
    ]);
    expect((marks[1] as HTMLElement).style.boxShadow).toContain('#22a06b');
    expect(root.textContent).toBe('Alpha beta gamma delta');
  });

  it("a click tells the thread of the highlight it fell in and the point, or no thread; no popup in the page's document", () => {
    document.body.innerHTML = '<p id="r">say hello</p><p id="o">other</p>';
    const root = document.getElementById('r')!;
    const threads = [thread('h', 'hello')];
    highlightThreads(document, root, threads);
    const clicks: unknown[] = [];
    bindCommentClicks(document, [], () => {});
    // A later call replaces the threads and the handler.
    bindCommentClicks(document, threads, (...args) => clicks.push(args));
    const at = { bubbles: true, clientX: 5, clientY: 6 };
    root.querySelector('[data-quor-id]')!.dispatchEvent(new MouseEvent('click', at));
    document.getElementById('o')!.dispatchEvent(new MouseEvent('click', at));
    expect(clicks).toEqual([
      ['h', 5, 6],
      [null, 5, 6],
    ]);
    expect(document.querySelector('[data-quor-popup]')).toBeNull();
  });
});
