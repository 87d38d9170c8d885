import type { IDisposable, Terminal } from '@xterm/xterm';

// Erase above from the last column (`CSI 1 J`, and `CSI ? 1 J` that keeps
// protected cells): xterm.js 6.0.0 clears the next row's wrap mark through
// a screen row used as a buffer row. With no rows scrolled off that row may
// not exist, the handler throws and the write queue stops for good, so one
// hostile `cat` freezes the pane; with rows scrolled off it unwraps a
// scrollback line. The public buffer is read-only, so the erase below goes
// through the input handler's own helpers; a build without them keeps the
// engine's erase.

interface BufferLine {
  isWrapped: boolean;
}

interface InputHandlerInternals {
  _activeBuffer: { y: number; ybase: number; lines: { get(index: number): BufferLine | undefined } };
  _bufferService: { cols: number; rows: number };
  _dirtyRowTracker: { markDirty(y: number): void };
  _restrictCursor(maxCol: number): void;
  _eraseInBufferLine(y: number, start: number, end: number, clearWrap: boolean, protect: boolean): void;
  _resetBufferLine(y: number, protect: boolean): void;
}

function inputHandlerOf(terminal: Terminal): InputHandlerInternals | null {
  const core = (terminal as unknown as { _core?: { _inputHandler?: Partial<InputHandlerInternals> } })._core;
  const handler = core?._inputHandler;
  if (
    handler === undefined ||
    typeof handler._restrictCursor !== 'function' ||
    typeof handler._eraseInBufferLine !== 'function' ||
    typeof handler._resetBufferLine !== 'function' ||
    typeof handler._dirtyRowTracker?.markDirty !== 'function'
  )
    return null;
  return handler as InputHandlerInternals;
}

function eraseAboveFromLastColumn(h: InputHandlerInternals, protect: boolean): void {
  const { cols, rows } = h._bufferService;
  h._restrictCursor(cols);
  const { y, ybase, lines } = h._activeBuffer;
  h._dirtyRowTracker.markDirty(y);
  h._eraseInBufferLine(y, 0, cols, true, protect);
  // The erased row no longer goes on in the next one. The buffer's lines
  // are a ring once scrollback is full, so never read past the screen.
  if (y + 1 < rows) {
    const next = lines.get(ybase + y + 1);
    if (next !== undefined) next.isWrapped = false;
  }
  for (let row = y - 1; row >= 0; row--) h._resetBufferLine(row, protect);
  h._dirtyRowTracker.markDirty(0);
}

/** Takes over erase-above from the last column; any other erase stays the engine's. */
export function mendEraseAbove(terminal: Terminal): IDisposable {
  const handler = inputHandlerOf(terminal);
  if (handler === null) return { dispose: () => {} };
  const take = (params: (number | number[])[], protect: boolean) => {
    if (params[0] !== 1 || terminal.buffer.active.cursorX + 1 < terminal.cols) return false;
    eraseAboveFromLastColumn(handler, protect);
    return true;
  };
  const plain = terminal.parser.registerCsiHandler({ final: 'J' }, (p) => take(p, false));
  const selective = terminal.parser.registerCsiHandler({ prefix: '?', final: 'J' }, (p) => take(p, true));
  return {
    dispose: () => {
      plain.dispose();
      selective.dispose();
    },
  };
}
