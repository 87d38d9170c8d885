import type { FitAddon } from '@xterm/addon-fit';
import type { Terminal } from '@xterm/xterm';
import { afterEach, describe, expect, it } from 'vitest';
import { clampScrollback, fontFamilyFor, lightPalette } from './terminal-appearance';
import { lastUtf8Bytes, TerminalRegistry } from './terminal-registry';
import { FakeFitAddon, FakeTerminal } from './test/fake-xterm';

function add(
  id: string,
  lines: string[] = [],
  cursor: { baseY: number; cursorY: number; viewportY?: number } = { baseY: 0, cursorY: 0 },
) {
  const terminal = new FakeTerminal();
  terminal.lines = lines;
  Object.assign(terminal.buffer.active, { viewportY: cursor.baseY, ...cursor });
  const fit = new FakeFitAddon();
  TerminalRegistry.register(id, terminal as unknown as Terminal, fit as unknown as FitAddon);
  return { terminal, fit };
}

describe('TerminalRegistry', () => {
  afterEach(() => ['a', 'b'].forEach((id) => TerminalRegistry.unregister(id)));

  it('keeps folder and shell per session; unknown ids read null', () => {
    add('a');
    expect([TerminalRegistry.getCwd('a'), TerminalRegistry.getShell('a')]).toEqual([null, null]);
    TerminalRegistry.updateCwd('a', '/srv');
    TerminalRegistry.setShell('a', '/bin/zsh');
    TerminalRegistry.updateCwd('zz', '/x');
    expect([
      TerminalRegistry.getCwd('a'),
      TerminalRegistry.getShell('a'),
      TerminalRegistry.getCwd('zz'),
    ]).toEqual(['/srv', '/bin/zsh', null]);
    TerminalRegistry.unregister('a');
    expect(TerminalRegistry.getEntry('a')).toBeNull();
  });

  it('applies font, theme and scroll-back to every terminal', () => {
    const a = add('a');
    const b = add('b');
    TerminalRegistry.applyFont('"JetBrains Mono"', 16);
    TerminalRegistry.applyXtermTheme('light');
    TerminalRegistry.applyScrollback(100);
    for (const { terminal, fit } of [a, b]) {
      expect(terminal.options).toMatchObject({
        fontFamily: fontFamilyFor('JetBrains Mono'),
        fontSize: 16,
        theme: lightPalette,
        scrollback: 1000,
      });
      expect(fit.fits).toBe(1);
      expect(terminal.refreshes).toEqual([[0, 23]]);
    }
  });

  it('reads the lines above the cursor, trimmed, from the bottom page even when scrolled up', () => {
    const lines = Array.from({ length: 40 }, (_, i) => `line ${i}   `);
    add('a', lines, { baseY: 10, cursorY: 15, viewportY: 0 });
    expect(TerminalRegistry.readRecentOutput('a', 3)).toBe('line 22\nline 23\nline 24');
    expect(TerminalRegistry.readRecentOutput('a')).toBe(
      lines
        .slice(5, 25)
        .map((l) => l.trimEnd())
        .join('\n'),
    );
    expect(TerminalRegistry.readRecentOutput('none')).toBe('');
  });

  it('cuts recent output to its last bytes; a cut character becomes U+FFFD', () => {
    add('a', ['ä-tail', 'x'], { baseY: 0, cursorY: 1 });
    expect(TerminalRegistry.readRecentOutput('a', 20, 6)).toBe('\ufffd-tail');
    expect(lastUtf8Bytes('abc', 10)).toBe('abc');
  });
});

describe('appearance', () => {
  it.each<[number | null, number]>([
    [100, 1000],
    [90000, 50000],
    [null, 5000],
    [7000, 7000],
  ])('scroll-back %s gives %s lines', (setting, lines) => {
    expect(clampScrollback(setting)).toBe(lines);
  });

  it.each<[string | null, string]>([
    [null, "'Cascadia Code', 'Fira Code', 'Consolas', monospace"],
    ['  ', "'Cascadia Code', 'Fira Code', 'Consolas', monospace"],
    [`'Fira "Mono'`, `"Fira Mono", 'Cascadia Code', 'Fira Code', 'Consolas', monospace`],
  ])('font %j', (family, expected) => {
    expect(fontFamilyFor(family)).toBe(expected);
  });
});
