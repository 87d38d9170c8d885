// Every road that types text into a shell keeps the one control-character
// rule: no C0, DEL or C1 character reaches the shell from any of them.
import { describe, expect, it } from 'vitest';
import { acceptKeys } from '../completion/completion-logic';
import { insertableText } from '../history/history-view';
import { suggestionRow } from '../test/suggestion-row';
import { pasteableText, shellSafeText } from './shell-text';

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

describe('pasteableText', () => {
  it.each<[string, string, string]>([
    ['the end marker inside a paste', 'echo hi\n\x1b[201~touch CANARY\n', 'echo hi\ntouch CANARY\n'],
    ['a paste of its own inside the paste', '\x1b[200~inner\x1b[201~', 'inner'],
    ['the markers in their C1 form', '\u009b200~a\u009b201~b', 'ab'],
    ['a marker put together around another', '\x1b[20\x1b[201~1~x', '[201~x'],
    ['a lone escape', 'a\x1bb\x1b', 'ab'],
    ['another control sequence, shown as text', 'a\x1b[31mb\u009d0;t\u009c', 'a[31mb0;t'],
    ['keys of their own', 'ls\x03\x04\x15\x17\x7f\x00\x07\bx', 'lsx'],
  ])('leaves out %s', (_what, text, pasted) => {
    expect(pasteableText(text)).toBe(pasted);
  });

  // The terminal turns line breaks into what the shell reads, as for any paste.
  it.each([
    ['line breaks of every kind and tabs', 'a\r\nb\nc\rd\te'],
    ['combining, emoji and CJK text', 'cafe\u0301 👩‍💻 漢字 \u00a0\u2028'],
    ['text that only looks like a marker', '[201~ 201~ ^[[201~'],
  ])('keeps %s', (_what, text) => {
    expect(pasteableText(text)).toBe(text);
  });
});
