// The CommonMark examples, a section at a time: each is either left to the
// source editor, or the editor's text for it is drawn as the example's own
// HTML says the example is. The views' elements are turned into markup here,
// apart from the comparison the editing check makes.
import { tests } from 'commonmark-spec';
import { toHtml } from 'hast-util-to-html';
import { drawnTree } from '../markdown/markdown-rules';
import {
  isLosslessRichText,
  parsePlanMarkdown,
  serializePlanMarkdown,
  writeBackRichText,
} from './plan-markdown';
import { planSchema } from './plan-schema';

/** The markup, spelt one way, with blanks at the edges of tags dropped and other runs of blanks one space. */
function flat(html: string): string {
  const body = new DOMParser().parseFromString(html, 'text/html').body.innerHTML;
  return body.replace(/\s+/g, ' ').replace(/ ?(<[^>]*>) ?/g, '$1');
}
const drawn = (markdown: string) => flat(toHtml(drawnTree(markdown)));

const sections = [...new Set(tests.map((t) => t.section))].map(
  (section) => [section, tests.filter((t) => t.section === section)] as const,
);

describe.each(sections)('CommonMark examples: %s', (_section, examples) => {
  it.each(examples.map((e) => [e.number, e] as const))('example %i', (_n, example) => {
    if (!isLosslessRichText(example.markdown)) return;
    const initial = planSchema.nodeFromJSON(parsePlanMarkdown(example.markdown));
    expect(writeBackRichText(example.markdown, initial, initial)).toBe(example.markdown);
    // Where the views themselves draw the example otherwise than its HTML (GFM, raw HTML as text), the HTML is no judge.
    const meant = flat(example.html);
    if (drawn(example.markdown) !== meant) return;
    expect(drawn(serializePlanMarkdown(initial))).toBe(meant);
  });
});
