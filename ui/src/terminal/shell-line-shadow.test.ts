import { describe, expect, it } from 'vitest';
import { installFakeBridge } from '../test/installFake';
import type { FakeBridge } from '../test/fakeBridge';
import type { EraseUnit } from './erase-units';
import { replaceShellLine, replacementBytes, ShellLineShadow, shellLineShadows } from './shell-line-shadow';
import { screenPane } from './test/screen-pane';

const LEFT = '\x1b[D';
const RIGHT = '\x1b[C';
const CTRL_LEFT = '\x1b[1;5D';
const CTRL_RIGHT = '\x1b[1;5C';

// The line with a "|" where the cursor is.
function typed(...inputs: string[]): string {
  return typedIn('code-point', ...inputs);
}

function typedIn(unit: EraseUnit, ...inputs: string[]): string {
  const m = new ShellLineShadow();
  m.unit = unit;
  for (const input of inputs) m.consumeInput(input);
  const cps = [...m.chars];
  cps.splice(m.cursor, 0, '|');
  return cps.join('');
}

describe('ShellLineShadow', () => {
  it.each<[string, string[], string]>([
    ['plain typing', ['git sta'], 'git sta|'],
    ['left twice then insert', ['git sta', LEFT, LEFT, 'x'], 'git sx|ta'],
    ['left stops at the start', ['ab', LEFT, LEFT, LEFT, 'x'], 'x|ab'],
    ['right stops at the end', ['ab', RIGHT, 'x'], 'abx|'],
    ['Ctrl+A then Ctrl+K empties the line', ['git sta', '\x01', '\x0b'], '|'],
    ['Ctrl+E moves to the end', ['abc', '\x01', '\x05'], 'abc|'],
    ['Home and End (CSI H and F)', ['abc', '\x1b[H', 'x', '\x1b[F', 'y'], 'xabcy|'],
    ['Home and End (CSI 1~ and 4~)', ['abc', '\x1b[1~', 'x', '\x1b[4~', 'y'], 'xabcy|'],
    ['Home and End in application cursor mode (SS3)', ['abc', '\x1bOH', 'x', '\x1bOF', 'y'], 'xabcy|'],
    ['arrows in application cursor mode (SS3)', ['abc', '\x1bOD', '\x1bOD', 'x'], 'ax|bc'],
    ['delete forward', ['abc', '\x01', '\x1b[3~'], '|bc'],
    ['delete forward at the end does nothing', ['abc', '\x1b[3~'], 'abc|'],
    ['backspace and DEL erase left', ['abcd', '\x7f', '\x08'], 'ab|'],
    ['erase at the start does nothing', ['ab', '\x01', '\x7f'], '|ab'],
    ['Ctrl+U deletes before the cursor', ['echo hi', LEFT, LEFT, '\x15'], '|hi'],
    ['Ctrl+Left goes to the word start', ['ls -la /tmp', CTRL_LEFT], 'ls -la |/tmp'],
    ['Ctrl+Left then Ctrl+W', ['ls -la /tmp', CTRL_LEFT, '\x17'], 'ls |/tmp'],
    ['Ctrl+W over trailing blanks', ['echo one  ', '\x17'], 'echo |'],
    ['Ctrl+Right to the next word', ['ls -la /tmp', '\x01', CTRL_RIGHT], 'ls |-la /tmp'],
    ['ESC b and ESC f', ['one two', '\x1bb', '\x1bb', '\x1bf'], 'one |two'],
    ['Alt+Backspace deletes one character', ['one two', '\x1b\x7f'], 'one tw|'],
    ['ESC then a letter: the letter is typed', ['a', '\x1bx'], 'ax|'],
    ['Enter empties the line', ['ls\r'], '|'],
    ['Ctrl+C, Ctrl+G, Ctrl+R empty the line', ['a\x03b\x07c\x12d'], 'd|'],
    ['Tab and other controls are ignored', ['a\tb\x00c'], 'abc|'],
    ['unknown CSI does nothing', ['ab\x1b[5~c'], 'abc|'],
    ['a CSI without a final byte eats the rest', ['ab\x1b[12;'], 'ab|'],
    ['bracketed paste of two lines keeps the second', ['x', '\x1b[200~first\nsecond\x1b[201~'], 'second|'],
    ['bracketed paste drops controls', ['\x1b[200~a\tb\x1b[201~c'], 'abc|'],
    ['an unclosed paste takes the rest as text', ['\x1b[200~a\x01b'], 'ab|'],
    ['a character outside the BMP is one entry', ['a😀b', LEFT, '\x7f'], 'a|b'],
    ['pasted and typed emoji count alike', ['\x1b[200~😀\x1b[201~', '😀', '\x7f'], '😀|'],
  ])('%s', (_name, inputs, expected) => {
    expect(typed(...inputs)).toBe(expected);
  });

  // A letter with its marks, an emoji with its joiner or selector: one key in bash and fish.
  it.each<[string, EraseUnit, string[], string]>([
    ['backspace over an NFD letter', 'glibc-cluster', ['CAFE\u0301', '\x7f'], 'CAF|'],
    ['backspace over a ZWJ family', 'fish-cluster', ['a\u{1F468}\u200D\u{1F469}', '\x7f', '\x7f'], 'a|'],
    [
      'left over a mark and an emoji selector',
      'glibc-cluster',
      ['e\u0301\u2764\uFE0F', LEFT, LEFT, 'x'],
      'x|e\u0301\u2764\uFE0F',
    ],
    [
      'right over a letter and its marks',
      'glibc-cluster',
      ['e\u0301\u0323b', '\x01', RIGHT, 'x'],
      'e\u0301\u0323x|b',
    ],
    ['delete forward takes the marks along', 'fish-cluster', ['e\u0301b', '\x01', '\x1b[3~'], '|b'],
    ['fish erases an emoji selector alone', 'fish-cluster', ['\u2764\uFE0F', '\x7f'], '\u2764|'],
    ['a shell erasing code points leaves the letter', 'code-point', ['CAFE\u0301', '\x7f'], 'CAFE|'],
  ])('%s', (_name, unit, inputs, expected) => {
    expect(typedIn(unit, ...inputs)).toBe(expected);
  });

  it('reports line, cursor and line end', () => {
    const m = new ShellLineShadow();
    m.consumeInput('git😀');
    expect([m.getLine(), m.getCursor(), m.isAtLineEnd()]).toEqual(['git😀', 4, true]);
    m.consumeInput(LEFT);
    expect(m.isAtLineEnd()).toBe(false);
    m.reset();
    expect([m.getLine(), m.getCursor()]).toEqual(['', 0]);
  });
});

describe('replaceShellLine', () => {
  const decode = (b: Uint8Array) => new TextDecoder().decode(b);

  it('erases left to the cursor, deletes forward to the end, then types', () => {
    // Ten characters, cursor after the third.
    const ten = Array.from('abcdefghij');
    expect(decode(replacementBytes(ten, 3, 'ls', 'code-point'))).toBe(
      '\x7f'.repeat(3) + '\x1b[3~'.repeat(7) + 'ls',
    );
    expect(decode(replacementBytes(['a', 'b'], 9, 'x', 'code-point'))).toBe('\x7f\x7fx');
    expect(decode(replacementBytes([], 0, 'ü', 'code-point'))).toBe('ü');
    // In the line editor's units: a letter and its mark, an emoji and its joiner.
    const marked = Array.from('E\u0301 \u{1F468}\u200D\u{1F469}');
    expect(decode(replacementBytes(marked, 2, 'ls', 'glibc-cluster'))).toBe(
      '\x7f' + '\x1b[3~'.repeat(3) + 'ls',
    );
  });

  it('sends one erase key per character, also outside the BMP, and leaves the model holding the text', async () => {
    const bridge = installFakeBridge().answer('write_session', null);
    const model = shellLineShadows.register('s1');
    model.consumeInput('a😀b😀');
    model.consumeInput(LEFT);
    await replaceShellLine('s1', 'git status');
    const sent = decode(Uint8Array.from(bridge.callsOf('write_session')[0]?.data as number[]));
    expect(sent).toBe('\x7f'.repeat(3) + '\x1b[3~' + 'git status');
    expect(bridge.callsOf('write_session')[0]?.paneId).toBe('s1');
    expect([model.getLine(), model.getCursor()]).toEqual(['git status', 10]);
    shellLineShadows.unregister('s1');
  });

  it.each([
    ['all typed while the last command ended', '', 'make a file'],
    ['its start typed while the last command ended', 'a file', 'make a file'],
    // The screen lags behind: the model's line is counted, not the screen's.
    ['its end not echoed yet', 'make a file', 'make a fil'],
  ])('counts the whole line when %s', async (_, model, screen) => {
    const bridge = installFakeBridge().answer('write_session', null);
    const pane = await screenPane('s2');
    await pane.show(screen);
    shellLineShadows.get('s2')?.consumeInput(model);
    await replaceShellLine('s2', 'ls');
    const sent = decode(Uint8Array.from(bridge.callsOf('write_session')[0]?.data as number[]));
    expect(sent).toBe('\x7f'.repeat(11) + 'ls');
    expect(shellLineShadows.get('s2')?.getLine()).toBe('ls');
    pane.dispose();
  });

  it.each([
    [
      'a refused write',
      (b: FakeBridge) => b.fail('write_session', 'Session not found: s9'),
      'Session not found',
    ],
    [
      'a failed bridge',
      (b: FakeBridge) =>
        b.on('write_session', () => {
          throw new Error('bridge gone');
        }),
      'bridge gone',
    ],
  ])('without a model just types the text; %s is answered, not thrown', async (_name, arrange, failure) => {
    const bridge = installFakeBridge();
    arrange(bridge);
    await expect(replaceShellLine('s9', 'ls')).resolves.toContain(failure);
    expect(bridge.callsOf('write_session')).toEqual([{ paneId: 's9', data: [108, 115] }]);
  });
});
