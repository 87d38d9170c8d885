import { describe, expect, it } from 'vitest';
import type { ReviewThread } from '../review-comments/review-types';
import {
  buildHtmlWithComments,
  htmlCommentAdapter,
  kCorruptBlockMessage,
  bareBody,
  readHtmlLayout,
  splitHtmlDocument,
} from './comment-layer';

const thread = (id: string, text: string): ReviewThread => ({
  id,
  anchor: { quote: 'Hello', suffix: ' world' },
  kind: 'comment',
  thread: [{ author: 'Ana', text, ts: '2026-03-04T09:05:00.000Z' }],
});

const page =
  '<!doctype html>\n<html><head><title>T</title></head>\n<body class="x">\n<p>Hello world</p>\n</body>\n</html>\n';

describe('HTML comment layer', () => {
  it.each([
    [
      'a full document',
      page,
      '<!doctype html>\n<html><head><title>T</title></head>\n<body class="x">',
      '\n</html>\n',
    ],
    ['a fragment without a body tag', '<p>Hi</p>', '', ''],
    ['a body without an end tag', '<html><body><p>a</p>', '<html><body>', ''],
  ])('splits %s around the body content', (_name, text, leading, trailing) => {
    const split = splitHtmlDocument(text);
    expect(split.leading).toBe(leading);
    expect(split.trailing.endsWith(trailing)).toBe(true);
    expect(split.leading + split.bodyInner + split.trailing).toBe(text);
  });

  it('adds the layer before the body end tag and reads it back byte for byte', () => {
    const hostile = 'look: <!--<script> and </script> & <b>bold</b> \u2028';
    const added = htmlCommentAdapter.persist('/a.html', page, [thread('t1', hostile)]).content!;
    const [before, after] = added.split('<script type="application/json" id="quor-comments">');
    expect(before).toBe(page.slice(0, page.indexOf('</body>')));
    expect(after).toContain('<style id="quor-comment-style">');
    expect(added.endsWith('</body>\n</html>\n')).toBe(true);

    const loaded = htmlCommentAdapter.load('/a.html', added);
    expect(loaded).toEqual({ threads: [thread('t1', hostile)], corrupt: false });
    // Saving again with the same threads changes nothing; removing the last one restores the page.
    expect(htmlCommentAdapter.persist('/a.html', added, loaded.threads).content).toBe(added);
    expect(htmlCommentAdapter.persist('/a.html', added, []).content).toBe(page);
  });

  it('the hostile text does not leave the data block in a real parser', () => {
    const text = htmlCommentAdapter.persist('/a.html', page, [
      thread('t1', '</script><script>alert(1)</script>'),
    ]).content!;
    const doc = new DOMParser().parseFromString(text, 'text/html');
    expect(doc.querySelectorAll('script')).toHaveLength(2);
    expect(JSON.parse(doc.getElementById('quor-comments')!.textContent!)[0].thread[0].text).toBe(
      '</script><script>alert(1)</script>',
    );
  });

  it('replaces a layer found elsewhere or an older doubled one with exactly one at the end', () => {
    const old =
      '<body><script id="quor-comments" type=\'application/json\'>[{"id":"a","thread":[]}]</script>' +
      '<p>x</p><script type="application/json" id="quor-comments">[]</script><script id="quor-comment-runtime">old()</script></body>';
    const layout = readHtmlLayout(old);
    expect(bareBody(old, layout)).toBe('<p>x</p>');
    expect(layout).toMatchObject({ comments: [{ id: 'a', thread: [] }], corruptBlock: false });
    const rebuilt = htmlCommentAdapter.persist('/a.html', old, layout.comments).content!;
    expect(rebuilt.match(/id="quor-comments"/g)).toHaveLength(1);
    expect(rebuilt.startsWith('<body><p>x</p><script type="application/json" id="quor-comments">')).toBe(
      true,
    );
  });

  it('reads the layer of a file nested deeper than any stack', () => {
    const depth = 200_000;
    const text =
      '<body>' +
      '<div>'.repeat(depth) +
      '<p>Hello world</p><script type="application/json" id="quor-comments">[{"id":"a","thread":[]}]</script>' +
      '</div>'.repeat(depth) +
      '</body>';
    const layout = readHtmlLayout(text);
    expect(layout.comments).toEqual([{ id: 'a', thread: [] }]);
    expect(bareBody(text, layout)).not.toContain('quor-comments');
  });

  it('reports a corrupt block and never writes over it', () => {
    const broken = '<body><p>x</p><script type="application/json" id="quor-comments">[{"id":</script></body>';
    expect(htmlCommentAdapter.load('/a.html', broken)).toEqual({
      threads: [],
      corrupt: true,
      message: kCorruptBlockMessage,
    });
    expect(htmlCommentAdapter.persist('/a.html', broken, [thread('n', 'new')])).toEqual({});
  });

  it('writes no layer for a file without threads', () => {
    expect(
      buildHtmlWithComments({
        leading: 'a',
        bodyHtml: 'b',
        comments: [],
        trailing: 'c',
        includeRuntime: true,
      }),
    ).toBe('abc');
  });
});
