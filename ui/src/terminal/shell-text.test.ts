// Every road that types text into a shell keeps the one control-character
// rule: no C0, DEL or C1 character reaches the shell from any of them.
import { describe, expect, it } from 'vitest';
import { acceptKeys } from '../completion/completion-logic';
import { insertableText } from '../history/history-view';
import { suggestionRow } from '../test/suggestion-row';
import { shellSafeText } from './shell-text';

// The keys each road itself adds (a paste's brackets) are not the text.
const roads: [string, (text: string) => string | null][] = [
  ['an AI suggestion', shellSafeText],
  ['a recorded command', (t) => insertableText(t, false)],
  ['a recorded command in a paste', (t) => insertableText(t + '\n', true).slice(6, -7)],
  ['an accepted completion', (t) => acceptKeys('', 0, suggestionRow(t), 'glibc-cluster')],
];

const hostile: [string, string][] = [
  ['C1 CSI', 'ls\u009b2J'],
  ['C1 OSC', 'ls\u009d0;x\u009c'],
  ['escape', 'ls\u001b[A'],
  ['carriage return', 'ls\rrm -rf ~'],
  ['DEL', 'ls\u007f\u007f'],
  ['NUL', 'ls\u0000'],
  ['bell', 'ls\u0007'],
];

describe('text that reaches a shell', () => {
  it.each(roads.flatMap(([road, type]) => hostile.map(([what, text]) => [road, what, text, type] as const)))(
    '%s with %s types no control character',
    (_road, _what, text, type) => {
      const typed = type(text);
      // eslint-disable-next-line no-control-regex
      expect(typed === null || !/[\u0000-\u0009\u000b-\u001f\u007f-\u009f]/.test(typed)).toBe(true);
    },
  );

  it.each(roads)('%s keeps plain text and what is not a control character', (_road, type) => {
    expect(type('git log --oneline \u00a0é→')).toBe('git log --oneline \u00a0é→');
  });
});
