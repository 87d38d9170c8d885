import { describe, expect, it } from 'vitest';
import { matchSpan } from './match-span';

describe('matchSpan', () => {
  // The highlighted part of the original text, or null.
  it.each<[string, string, string, string | null]>([
    ['plain, any case', 'src/Notes.md', 'notes', 'Notes'],
    ['after a Turkish capital dotted I, which folds to two units', 'İzmir-notlar.txt', 'notlar', 'notlar'],
    ['the dotted I itself', 'İzmir.txt', 'izmir', null],
    ['sharp s found by ss', 'Straße.txt', 'STRASSE', 'Straße'],
    ['ss found by sharp s', 'STRASSE.txt', 'straße', 'STRASSE'],
    ['half of a sharp s takes the whole letter', 'Maß.txt', 'mas', 'Maß'],
    ['final sigma by its capital', 'ΣΊΣΥΦΟΣ.txt', 'σίσυφος', 'ΣΊΣΥΦΟΣ'],
    ['NFD text by an NFC query', 'cafe\u0301-menu.txt', 'caf\u00e9', 'cafe\u0301'],
    ['NFC text by an NFD query', 'caf\u00e9-menu.txt', 'CAFE\u0301', 'caf\u00e9'],
    ['no letter without its mark', 'caf\u00e9.txt', 'cafe', null],
    ['CJK inside a run', '日本語のテキスト.md', 'テキスト', 'テキスト'],
    [
      'an emoji sequence',
      'a-\u{1F468}\u200D\u{1F469}-b',
      '\u{1F468}\u200D\u{1F469}',
      '\u{1F468}\u200D\u{1F469}',
    ],
    ['nothing there', 'readme.md', 'notes', null],
    ['an empty query', 'readme.md', '', null],
  ])('%s', (_name, text, query, shown) => {
    const span = matchSpan(text, query);
    expect(span === null ? null : text.slice(span[0], span[1])).toBe(shown);
  });
});
