import { describe, expect, it } from 'vitest';
import { kMaxHeldBytes, TerminalModeTracker } from './terminal-mode-tracker';

const bytes = (text: string) => new TextEncoder().encode(text);

function feed(...chunks: (string | Uint8Array)[]): TerminalModeTracker {
  const t = new TerminalModeTracker();
  for (const c of chunks) t.consumeOutput(typeof c === 'string' ? bytes(c) : c);
  return t;
}

function snapshot(t: TerminalModeTracker) {
  return {
    alt: t.inAltScreen,
    appCursor: t.appCursorKeys,
    paste: t.bracketedPaste,
    state: t.osc133State,
    oscSeen: t.oscSeen,
  };
}

const initial = { alt: false, appCursor: false, paste: false, state: 'unknown', oscSeen: false };

describe('TerminalModeTracker', () => {
  it.each<[string, (string | Uint8Array)[], Partial<typeof initial>]>([
    ['alternate screen on', ['\x1b[?1049h'], { alt: true }],
    ['alternate screen split after ESC [ ?10', ['ls\x1b[?10', '49hvim'], { alt: true }],
    ['split right after ESC', ['x\x1b', '[?1049h'], { alt: true }],
    ['on then off', ['\x1b[?1049h', 'text', '\x1b[?1049l'], {}],
    ['47 and 1047 are the alternate screen too', ['\x1b[?47h\x1b[?1047h'], { alt: true }],
    ['a list of modes is not recognised', ['\x1b[?1049;2004h'], {}],
    ['a public mode is not a private one', ['\x1b[1049h\x1b[4h'], {}],
    ['application cursor keys', ['\x1b[?1h'], { appCursor: true }],
    ['bracketed paste on and off', ['\x1b[?2004h\x1b[?2004l'], {}],
    ['bracketed paste', ['\x1b[?2004h'], { paste: true }],
    ['colours and cursor moves change nothing', ['\x1b[31mred\x1b[0m\x1b[2J\x1b[H'], {}],
    [
      'prompt mark by BEL, input mark by ST',
      ['\x1b]133;A\x07$ \x1b]133;B\x1b\\'],
      { state: 'input', oscSeen: true },
    ],
    ['running then finished', ['\x1b]133;C\x07out\x1b]133;D;0\x07'], { state: 'finished', oscSeen: true }],
    ['an unknown mark only counts as seen', ['\x1b]133;Z\x07'], { oscSeen: true }],
    ['a bare 133; counts as seen', ['\x1b]133;\x07'], { oscSeen: true }],
    ['a window title changes nothing', ['\x1b]0;title\x07'], {}],
    ['a folder report changes nothing', ['\x1b]7;file://h/tmp\x1b\\'], {}],
    ['OSC split inside its terminator', ['\x1b]133;A\x1b', '\\'], { state: 'prompt', oscSeen: true }],
    ['OSC split inside its text', ['\x1b]13', '3;B\x07'], { state: 'input', oscSeen: true }],
    [
      'a mode switch inside a big batch',
      ['x'.repeat(128 * 1024) + '\x1b[?1049h' + 'y'.repeat(128 * 1024)],
      { alt: true },
    ],
    [
      'a mark right after a held sequence that grew too long',
      ['\x1b]52;c;' + 'A'.repeat(kMaxHeldBytes), 'A'.repeat(100) + '\x07\x1b]133;A\x07'],
      { state: 'prompt', oscSeen: true },
    ],
  ])('%s', (_name, chunks, expected) => {
    expect(snapshot(feed(...chunks))).toEqual({ ...initial, ...expected });
  });

  it('holds an unterminated sequence and nothing once it ends', () => {
    const t = feed('abc\x1b[?10');
    expect(Array.from(t.pending)).toEqual(Array.from(bytes('\x1b[?10')));
    t.consumeOutput(bytes('49h'));
    expect(t.pending.length).toBe(0);
    expect(t.inAltScreen).toBe(true);
  });

  it('drops held bytes beyond the bound and keeps scanning later chunks', () => {
    const t = feed('\x1b]0;' + 't'.repeat(kMaxHeldBytes + 10));
    expect(t.pending.length).toBe(0);
    t.consumeOutput(bytes('\x1b[?1049h'));
    expect(t.inAltScreen).toBe(true);
  });

  it('keeps its own copy of held bytes', () => {
    const chunk = bytes('\x1b[?104');
    const t = feed(chunk);
    chunk.fill(0x41);
    t.consumeOutput(bytes('9h'));
    expect(t.inAltScreen).toBe(true);
  });

  it.each<[string, string, boolean, boolean, boolean]>([
    // name, output, overlay safe, foreground program, auto-trigger safe
    ['fresh', '', true, false, false],
    ['at an integrated prompt', '\x1b]133;A\x07', true, false, true],
    ['typing at an integrated prompt', '\x1b]133;A\x07\x1b]133;B\x07', true, false, true],
    ['command running', '\x1b]133;B\x07\x1b]133;C\x07', true, true, false],
    ['full-screen program', '\x1b]133;B\x07\x1b[?1049h', false, true, false],
    ['bracketed paste at an integrated prompt', '\x1b]133;B\x07\x1b[?2004h', true, false, true],
    ['cursor keys mode at an integrated prompt', '\x1b[?1h\x1b]133;A\x07', true, false, true],
    ['bracketed paste without prompt marks', '\x1b[?2004h', true, true, false],
    ['a program in bracketed paste', '\x1b]133;C\x07\x1b[?2004h', true, true, false],
    ['bracketed paste left on after the command', '\x1b[?2004h\x1b]133;D\x07', true, true, false],
    ['command finished', '\x1b]133;D\x07', true, false, false],
  ])('%s: the derived answers', (_name, output, overlaySafe, foreground, autoTrigger) => {
    const t = feed(output);
    expect([t.isOverlaySafe(), t.isForegroundProgramActive(), t.isAutoTriggerSafe()]).toEqual([
      overlaySafe,
      foreground,
      autoTrigger,
    ]);
    expect(t.hasShellIntegration()).toBe(t.oscSeen);
  });
});
