import type { FitAddon } from '@xterm/addon-fit';
import { Terminal } from '@xterm/xterm';
import { afterEach, describe, expect, it } from 'vitest';
import { ScreenLine } from './screen-line';
import { confirmShellLine, shellLineOnScreen, shellLineShadows } from './shell-line-shadow';
import { TerminalRegistry } from './terminal-registry';

const prompt = '\x1b]133;A\x07$ \x1b]133;B\x07';

/** A real terminal that was sent `output`, with `typed` replayed into the session's line model. */
async function pane(output: string, typed: string, options: { cols?: number; echoDue?: boolean } = {}) {
  const terminal = new Terminal({ cols: options.cols ?? 40, rows: 6, allowProposedApi: true });
  let now = 1000;
  const screen = new ScreenLine(terminal, () => now);
  const bytes = new TextEncoder().encode(output);
  screen.noteOutputArrived(bytes.length);
  await new Promise<void>((resolve) => terminal.write(bytes, resolve));
  screen.noteOutputParsed(bytes.length);
  TerminalRegistry.register('s', terminal, {} as FitAddon);
  TerminalRegistry.setScreenLine('s', screen);
  const model = shellLineShadows.register('s');
  model.consumeInput(typed);
  if (options.echoDue === true) screen.noteInput();
  return { model, screen, later: (ms: number) => (now += ms) };
}

afterEach(() => {
  TerminalRegistry.getEntry('s')?.terminal.dispose();
  TerminalRegistry.unregister('s');
  shellLineShadows.unregister('s');
});

describe('the line model checked against the screen', () => {
  it.each([
    ['a screen that shows what was typed', prompt + 'git ch', 'git ch', 'same', 'git ch'],
    [
      'the cursor moved back inside the line',
      prompt + 'git sta\x1b[2D',
      'git sta\x1b[D\x1b[D',
      'same',
      'git sta',
    ],
    // `ec` then Tab: the shell completed the word itself and added a blank.
    ['the shell completed the word itself', prompt + 'echo ', 'ec\t', 'retake', 'echo '],
    // Ctrl+P: the shell put the last command on the line, cursor at its end.
    ['history recall', prompt + 'git status', '\x10', 'retake', 'git status'],
    // vi mode: Esc k shows the last command with the cursor at its start; the model believes "k".
    ['vi mode Esc k', prompt + 'ls -la\x1b[6D', '\x1bk', 'stale', 'k'],
    // What follows the cursor may be a right prompt or the shell's own suggestion: not the line.
    ['a stale line with text after the cursor', prompt + 'echo       [main]\x1b[12D', 'ec\t', 'stale', 'ec'],
    ['no prompt mark on the screen', '$ git ch', 'git ch', 'stale', 'git ch'],
    ['a command running since the mark', prompt + 'sleep 9\r\n\x1b]133;C\x07', '', 'stale', ''],
    // zsh and fish go to the next row themselves at the right margin.
    [
      'a full row the shell continued itself',
      prompt + 'x'.repeat(38) + '\r\nyz',
      'x'.repeat(38) + 'yz',
      'same',
      'x'.repeat(38) + 'yz',
    ],
    // After Enter on an unclosed quote the shell reads on under its second prompt.
    ['a line broken by a line feed', prompt + 'echo "a\r\n> b', 'b', 'stale', 'b'],
  ] as const)('%s', async (_name, output, typed, check, line) => {
    const { model } = await pane(output, typed);
    expect(confirmShellLine('s')).toBe(check);
    expect(model.getLine()).toBe(line);
    expect(shellLineOnScreen('s')).toBe(check !== 'stale');
  });

  it('reads a line wrapped over rows, and a wide character as one', async () => {
    const long = 'echo ' + 'x'.repeat(30) + ' 日本';
    const { model } = await pane(prompt + long, long, { cols: 20 });
    expect(confirmShellLine('s')).toBe('same');
    expect(model.getCursor()).toBe(Array.from(long).length);
  });

  it('trusts keys typed ahead of their echo until the echo is due, and never retakes over them', async () => {
    const { model, later } = await pane(prompt + 'git c', 'git ch', { echoDue: true });
    expect(confirmShellLine('s')).toBe('same');
    later(1000);
    expect(confirmShellLine('s')).toBe('retake');
    expect(model.getLine()).toBe('git c');
  });

  it('the next prompt mark replaces the old prompt end', async () => {
    const { screen } = await pane(prompt + 'clear\r\n' + prompt + 'ls', 'ls');
    expect(screen.read()).toMatchObject({ before: 'ls' });
  });
});
