import { describe, expect, it } from 'vitest';
import { rowSymbol } from '../completion/completion-logic';
import { languageForName, languageForPath } from '../editor/modes';
import { treeGitStatus } from '../files/tree-model';
import { parseMdxBlocks } from '../markdown/mdx-blocks';
import { kindColour } from '../review-comments/review-types';

// Names every plain object answers to; outside text picks each of them.
const kInherited = ['constructor', 'toString', '__proto__', 'hasOwnProperty', 'valueOf'];

describe('tables looked up by outside text', () => {
  it.each(kInherited)('%s names nothing', (name) => {
    expect(languageForPath(`/p/file.${name}`)).toBeNull();
    expect(languageForName(name)).toBeNull();
    expect(treeGitStatus(name)).toBeUndefined();
    expect(kindColour(name)).toBe(kindColour('comment'));
    expect(rowSymbol({ source: name, kind: name } as Parameters<typeof rowSymbol>[0])).toBe('·');
    const [block] = parseMdxBlocks(`<${name} tone="x" />\n`).blocks;
    expect(block?.type).toBe('fallback');
  });

  it('an attribute named __proto__ is a field of the block, not its prototype', () => {
    const { blocks } = parseMdxBlocks('<Callout __proto__="x" tone={{ __proto__: { polluted: 1 } }} />\n');
    const attrs = blocks[0]!.attrs!;
    expect(Object.getPrototypeOf(attrs)).toBe(Object.prototype);
    expect(Object.hasOwn(attrs, '__proto__')).toBe(true);
    const tone = attrs.tone as Record<string, unknown>;
    expect(Object.getPrototypeOf(tone)).toBe(Object.prototype);
    expect(tone.polluted).toBeUndefined();
  });
});
