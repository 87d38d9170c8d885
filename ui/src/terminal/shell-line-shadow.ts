// A copy of the command line being typed at the prompt, rebuilt from the
// user's input alone: one entry per code point; an erase or arrow key
// covers what it covers in the shell's line editor (erase-units.ts).
import { commandBindings } from '../bridge';
import { failureText } from '../notifications/failure-text';
import { nextUnit, previousUnit, unitsBetween, unitStart, type EraseUnit } from './erase-units';
import { compareWithScreen, type LineCheck } from './screen-line';
import { SessionModelRegistry } from './session-model-registry';
import { TerminalRegistry } from './terminal-registry';

const ESC = '\x1b';
const kPasteStart = '\x1b[200~';
const kPasteEnd = '\x1b[201~';
const kDeleteForward = '\x1b[3~';
const kWordModifier = '1;5';

export class ShellLineShadow {
  /** The line, one code point per entry. */
  chars: string[] = [];
  /** Index into `chars`, 0..chars.length. */
  cursor = 0;
  /** What one erase or arrow key covers in the shell's line editor. */
  unit: EraseUnit = 'code-point';

  getLine(): string {
    return this.chars.join('');
  }

  /** The cursor as a count of code points from the line start. */
  getCursor(): number {
    return this.cursor;
  }

  isAtLineEnd(): boolean {
    return this.cursor >= this.chars.length;
  }

  reset(): void {
    this.chars = [];
    this.cursor = 0;
  }

  /** The line as the screen shows it, the cursor at its end. */
  retake(text: string): void {
    this.chars = Array.from(text);
    this.cursor = this.chars.length;
  }

  /** Replays one piece of input that goes to the shell. */
  consumeInput(text: string): void {
    const cps = Array.from(text);
    let i = 0;
    while (i < cps.length) {
      const ch = cps[i] as string;
      if (ch === ESC) {
        i = this.escape(cps, i);
        continue;
      }
      this.plain(ch);
      i++;
    }
  }

  private plain(ch: string): void {
    const code = ch.codePointAt(0) as number;
    switch (code) {
      case 127:
      case 8:
        if (this.cursor > 0) {
          const start = previousUnit(this.unit, this.chars, this.cursor);
          this.chars.splice(start, this.cursor - start);
          this.cursor = start;
        }
        return;
      case 21: // Ctrl+U
        this.chars.splice(0, this.cursor);
        this.cursor = 0;
        return;
      case 23: {
        // Ctrl+W
        const start = this.wordStartBefore();
        this.chars.splice(start, this.cursor - start);
        this.cursor = start;
        return;
      }
      case 11: // Ctrl+K
        this.chars.length = this.cursor;
        return;
      case 13:
      case 10:
      case 3: // Ctrl+C
      case 7: // Ctrl+G
      case 18: // Ctrl+R
        this.reset();
        return;
      case 1: // Ctrl+A
        this.cursor = 0;
        return;
      case 5: // Ctrl+E
        this.cursor = this.chars.length;
        return;
    }
    if (code < 32) return;
    this.insert(ch);
  }

  private insert(ch: string): void {
    this.chars.splice(this.cursor, 0, ch);
    this.cursor++;
  }

  /** Handles the sequence starting with the ESC at `i`; returns the index after it. */
  private escape(cps: string[], i: number): number {
    if (startsWith(cps, i, kPasteStart)) return this.paste(cps, i + kPasteStart.length);
    const next = cps[i + 1];
    if (next === '[' || next === 'O') {
      // CSI, or SS3 (the arrows and Home/End of application cursor mode).
      let end = i + 2;
      while (end < cps.length) {
        const c = (cps[end] as string).codePointAt(0) as number;
        if (c >= 0x40 && c <= 0x7e) break;
        end++;
      }
      if (end >= cps.length) return cps.length;
      const params = next === '[' ? cps.slice(i + 2, end).join('') : '';
      this.controlSequence(params, cps[end] as string);
      return end + 1;
    }
    if (next === 'b') {
      this.cursor = this.wordStartBefore();
      return i + 2;
    }
    if (next === 'f') {
      this.cursor = this.wordStartAfter();
      return i + 2;
    }
    // The ESC alone is dropped (Alt+Backspace deletes one character).
    return i + 1;
  }

  private controlSequence(params: string, final: string): void {
    switch (final) {
      case 'D':
        if (params === kWordModifier) this.cursor = this.wordStartBefore();
        else this.cursor = previousUnit(this.unit, this.chars, this.cursor);
        return;
      case 'C':
        if (params === kWordModifier) this.cursor = this.wordStartAfter();
        else this.cursor = nextUnit(this.unit, this.chars, this.cursor);
        return;
      case 'H':
        this.cursor = 0;
        return;
      case 'F':
        this.cursor = this.chars.length;
        return;
      case '~':
        if (params === '1') this.cursor = 0;
        else if (params === '4') this.cursor = this.chars.length;
        else if (params === '3')
          this.chars.splice(this.cursor, nextUnit(this.unit, this.chars, this.cursor) - this.cursor);
        return;
    }
  }

  /** Pasted text from `i` up to the end marker (or the end of input). */
  private paste(cps: string[], i: number): number {
    while (i < cps.length) {
      if (cps[i] === ESC && startsWith(cps, i, kPasteEnd)) return i + kPasteEnd.length;
      const ch = cps[i] as string;
      const code = ch.codePointAt(0) as number;
      if (code === 13 || code === 10) this.reset();
      else if (code >= 32) this.insert(ch);
      i++;
    }
    return i;
  }

  private wordStartBefore(): number {
    let at = this.cursor;
    while (at > 0 && this.chars[at - 1] === ' ') at--;
    while (at > 0 && this.chars[at - 1] !== ' ') at--;
    return at;
  }

  private wordStartAfter(): number {
    let at = this.cursor;
    const n = this.chars.length;
    while (at < n && this.chars[at] !== ' ') at++;
    while (at < n && this.chars[at] === ' ') at++;
    return at;
  }
}

function startsWith(cps: string[], i: number, marker: string): boolean {
  // Markers are ASCII: one code point per character.
  for (let k = 0; k < marker.length; k++) if (cps[i + k] !== marker[k]) return false;
  return true;
}

/** The line models of the live sessions, keyed by session id. */
export const shellLineShadows = new SessionModelRegistry(() => new ShellLineShadow());

/** Whether session `sessionId`'s line model is the line its screen shows (false without either). */
export function shellLineOnScreen(sessionId: string): boolean {
  return checkShellLine(sessionId, false) === 'same';
}

/**
 * Checks session `sessionId`'s line model against its screen, and takes the
 * model anew from the screen where the two differ and the screen shows the
 * whole line ("retake"). Anything offered or typed for the line needs "same".
 */
export function confirmShellLine(sessionId: string): LineCheck {
  return checkShellLine(sessionId, true);
}

function checkShellLine(sessionId: string, retake: boolean): LineCheck {
  const model = shellLineShadows.get(sessionId);
  const screen = TerminalRegistry.getScreenLine(sessionId);
  if (model === null || screen === null) return 'stale';
  const text = screen.read();
  const check = compareWithScreen(model, text, screen.echoPending());
  if (check === 'retake' && retake && text !== null) model.retake(text.before);
  return check;
}

/**
 * The bytes that replace the shell's current line with `text`: erase left
 * to the line start, delete forward to its end, then the text. `chars` and
 * `cursor` are the model's line, in code points; the keys count in `unit`s.
 */
export function replacementBytes(
  chars: readonly string[],
  cursor: number,
  text: string,
  unit: EraseUnit,
): Uint8Array {
  const c = unitStart(unit, chars, Math.min(cursor, chars.length));
  const keys =
    '\x7f'.repeat(unitsBetween(unit, chars, 0, c)) +
    kDeleteForward.repeat(unitsBetween(unit, chars, c, chars.length)) +
    text;
  return new TextEncoder().encode(keys);
}

/**
 * Puts into session `sessionId`'s line model the keys its screen shows
 * before the model's own: keys typed while the last command ended, which
 * the shell keeps for its next line and the model never saw. The screen may
 * lag behind the model by keys not echoed yet, so it is taken only when its
 * line is longer and ends with the model's, the cursor at the end of both.
 * True when it took the screen's line.
 */
export function takeTypedAhead(sessionId: string): boolean {
  const model = shellLineShadows.get(sessionId);
  const screen = TerminalRegistry.getScreenLine(sessionId)?.read() ?? null;
  if (model === null || screen === null || screen.after.trim() !== '' || !model.isAtLineEnd()) return false;
  const line = model.getLine();
  if (screen.before.length <= line.length || !screen.before.endsWith(line)) return false;
  model.retake(screen.before);
  return true;
}

/**
 * Replaces the shell's current line of session `sessionId` with `text`,
 * the line counted with the keys typed ahead (`takeTypedAhead`). The model
 * takes the keys before they go out, so keys typed next follow them.
 * Resolves once `write_session` answered: null, or its failure.
 */
export async function replaceShellLine(sessionId: string, text: string): Promise<string | null> {
  takeTypedAhead(sessionId);
  const model = shellLineShadows.get(sessionId);
  const bytes = replacementBytes(model?.chars ?? [], model?.cursor ?? 0, text, model?.unit ?? 'code-point');
  model?.consumeInput(new TextDecoder().decode(bytes));
  TerminalRegistry.getScreenLine(sessionId)?.noteInput();
  try {
    const result = await commandBindings.writeSession(sessionId, Array.from(bytes));
    return result.status === 'error' ? result.error : null;
  } catch (e) {
    return failureText(e);
  }
}
