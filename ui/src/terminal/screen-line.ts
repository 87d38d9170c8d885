// The shell's line as the terminal shows it: the cells from the end of the
// prompt (the shell integration's OSC 133 B mark) to the cursor and on. The
// line model rebuilt from the user's keys goes stale when the shell edits
// the line itself (its own Tab completion, history recall, vi mode); this
// is what it is checked against before anything is offered or typed.
import type { IBuffer, IMarker, Terminal } from '@xterm/xterm';
import type { ShellLineShadow } from './shell-line-shadow';

/** How long typed keys may wait for the shell's echo before the screen counts as current. */
export const kEchoWaitMs = 500;

export interface ScreenText {
  /** From the prompt's end to the cursor. */
  before: string;
  /** From the cursor to the end of its row and of the rows it wraps onto. */
  after: string;
}

export class ScreenLine {
  private promptEnd: { marker: IMarker; x: number } | null = null;
  private arrived = 0;
  private parsed = 0;
  private arrivedAtInput = 0;
  private inputAt = Number.NEGATIVE_INFINITY;

  constructor(
    private readonly terminal: Terminal,
    private readonly now: () => number = () => performance.now(),
  ) {
    terminal.parser.registerOscHandler(133, (data) => {
      this.mark(data);
      return false;
    });
  }

  /** Input went to the shell: its echo is due. */
  noteInput(): void {
    this.inputAt = this.now();
    this.arrivedAtInput = this.arrived;
  }

  noteOutputArrived(bytes: number): void {
    this.arrived += bytes;
  }

  noteOutputParsed(bytes: number): void {
    this.parsed += bytes;
  }

  /** Keys went out lately and the screen may not show their effect yet. */
  echoPending(): boolean {
    if (this.now() - this.inputAt >= kEchoWaitMs) return false;
    return this.parsed <= this.arrivedAtInput || this.parsed < this.arrived;
  }

  /** Resolves once no echo is pending (at the latest after the wait bound). */
  async settled(): Promise<void> {
    while (this.echoPending()) await new Promise((resolve) => setTimeout(resolve, 10));
  }

  /**
   * The screen's text of the line being typed, or null when it cannot be
   * told: no prompt end known, its row gone from the buffer, a full-screen
   * program's screen, or the line broken over rows that are no wrap.
   */
  read(): ScreenText | null {
    const end = this.promptEnd;
    const buffer = this.terminal.buffer.active;
    if (end === null || end.marker.isDisposed || end.marker.line < 0 || buffer.type !== 'normal') return null;
    const cols = this.terminal.cols;
    const startY = end.marker.line;
    const cursorY = buffer.baseY + buffer.cursorY;
    const cursorX = Math.min(buffer.cursorX, cols);
    if (end.x > cols || cursorY < startY || (cursorY === startY && cursorX < end.x)) return null;
    let before = '';
    for (let y = startY; y <= cursorY; y++) {
      const row = buffer.getLine(y);
      if (row === undefined || (y > startY && !continues(buffer, y, cols))) return null;
      before += row.translateToString(false, y === startY ? end.x : 0, y === cursorY ? cursorX : cols);
    }
    let after = buffer.getLine(cursorY)?.translateToString(false, cursorX, cols) ?? '';
    for (let y = cursorY + 1; continues(buffer, y, cols); y++)
      after += buffer.getLine(y)?.translateToString(false, 0, cols) ?? '';
    return { before, after };
  }

  private mark(data: string): void {
    const kind = data.charAt(0);
    if (kind === 'B') {
      this.promptEnd?.marker.dispose();
      this.promptEnd = { marker: this.terminal.registerMarker(0), x: this.terminal.buffer.active.cursorX };
    } else if (kind === 'A' || kind === 'C' || kind === 'D') {
      // A new prompt, or a command running: the last prompt's end is no line's start now.
      this.promptEnd?.marker.dispose();
      this.promptEnd = null;
    }
  }
}

/**
 * Whether row `y` goes on with the line of the row above: wrapped by the
 * terminal, or the row above full to its last column (zsh and fish move to
 * the next row themselves there). A row above that ends short was ended by
 * a line break.
 */
function continues(buffer: IBuffer, y: number, cols: number): boolean {
  const row = buffer.getLine(y);
  if (row === undefined) return false;
  if (row.isWrapped) return true;
  const above = buffer.getLine(y - 1)?.getCell(cols - 1);
  return y > 0 && above !== undefined && above.getChars() !== '';
}

export type LineCheck = 'same' | 'retake' | 'stale';

/**
 * Whether the line model is the line on the screen: "same"; "retake" when
 * it is not but the screen shows the whole line (nothing after the cursor),
 * so the model can be taken from it; "stale" when it is not and cannot be.
 * While an echo is due, keys typed ahead of the screen count as the same.
 */
export function compareWithScreen(
  model: ShellLineShadow,
  screen: ScreenText | null,
  echoPending: boolean,
): LineCheck {
  if (screen === null) return 'stale';
  const typed = model.chars.slice(0, model.cursor).join('');
  const rest = model.chars.slice(model.cursor).join('');
  if (typed === screen.before && screen.after.startsWith(rest)) return 'same';
  if (echoPending) return rest === '' && typed.startsWith(screen.before) ? 'same' : 'stale';
  return screen.after.trim() === '' ? 'retake' : 'stale';
}
