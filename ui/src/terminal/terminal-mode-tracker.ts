// What the shell and the program in front of it are doing, read from the
// session's raw output: the alternate screen, application cursor keys,
// bracketed paste and the shell-integration prompt marks (OSC 133).
import { SessionModelRegistry } from './session-model-registry';

export type Osc133State = 'unknown' | 'prompt' | 'input' | 'running' | 'finished';

/**
 * The longest incomplete sequence held over to the next chunk, in bytes.
 * Longer ones (a huge OSC payload) are dropped; the chunk itself is always
 * scanned, so marks and mode switches inside big output batches are seen.
 */
export const kMaxHeldBytes = 4096;

const ESC = 0x1b;
const BEL = 0x07;
const BACKSLASH = 0x5c;
const LEFT_BRACKET = 0x5b;
const RIGHT_BRACKET = 0x5d;

// Private modes we follow; the parameter text must be exactly one of these.
const kAltScreenModes = new Set(['?1049', '?47', '?1047']);
const kAppCursorMode = '?1';
const kBracketedPasteMode = '?2004';
// The longest parameter text worth decoding ("?1049").
const kMaxModeParamLength = 5;

const kMarks: Record<string, Osc133State> = { A: 'prompt', B: 'input', C: 'running', D: 'finished' };

export class TerminalModeTracker {
  inAltScreen = false;
  appCursorKeys = false;
  bracketedPaste = false;
  osc133State: Osc133State = 'unknown';
  oscSeen = false;
  /** How many command ends (OSC 133 D) the output has marked so far. */
  commandsFinished = 0;
  /** Bytes of an incomplete sequence held over from the previous chunk. */
  pending: Uint8Array = new Uint8Array(0);

  /**
   * The output goes on from a catch-up: the terminal's state written anew,
   * after which a sequence left incomplete before will not be completed.
   */
  resync(): void {
    this.pending = new Uint8Array(0);
  }

  /** Feeds one output chunk, before it reaches the terminal. Never fails. */
  consumeOutput(chunk: Uint8Array): void {
    let bytes = chunk;
    if (this.pending.length > 0) {
      bytes = new Uint8Array(this.pending.length + chunk.length);
      bytes.set(this.pending, 0);
      bytes.set(chunk, this.pending.length);
      this.pending = new Uint8Array(0);
    }
    const n = bytes.length;
    let i = bytes.indexOf(ESC);
    while (i !== -1 && i < n) {
      if (i + 1 >= n) {
        // A lone ESC at the end: the next chunk says what it starts.
        this.hold(bytes, i);
        return;
      }
      const kind = bytes[i + 1];
      if (kind === LEFT_BRACKET) {
        let end = i + 2;
        while (end < n) {
          const b = bytes[end] as number;
          if (b >= 0x40 && b <= 0x7e) break;
          end++;
        }
        if (end >= n) {
          this.hold(bytes, i);
          return;
        }
        this.controlSequence(bytes, i + 2, end);
        i = bytes.indexOf(ESC, end + 1);
      } else if (kind === RIGHT_BRACKET) {
        let end = i + 2;
        let after = -1;
        while (end < n) {
          const b = bytes[end];
          if (b === BEL) {
            after = end + 1;
            break;
          }
          if (b === ESC) {
            if (end + 1 >= n) break;
            if (bytes[end + 1] === BACKSLASH) {
              after = end + 2;
              break;
            }
          }
          end++;
        }
        if (after === -1) {
          this.hold(bytes, i);
          return;
        }
        this.operatingSystemCommand(bytes, i + 2, end);
        i = bytes.indexOf(ESC, after);
      } else {
        i = bytes.indexOf(ESC, i + 1);
      }
    }
  }

  isOverlaySafe(): boolean {
    return !this.inAltScreen;
  }

  isForegroundProgramActive(): boolean {
    if (this.inAltScreen || this.osc133State === 'running') return true;
    // Line editors (readline, zle, fish) switch bracketed paste and cursor
    // keys on while they read a line; at a marked prompt that is the shell.
    return (this.bracketedPaste || this.appCursorKeys) && !this.atMarkedPrompt();
  }

  /** A full-screen program or a command the shell runs reads the keys, not the shell's line editor. */
  keysGoToProgram(): boolean {
    return this.inAltScreen || this.osc133State === 'running';
  }

  private atMarkedPrompt(): boolean {
    return this.oscSeen && (this.osc133State === 'prompt' || this.osc133State === 'input');
  }

  isAutoTriggerSafe(): boolean {
    return (
      !this.isForegroundProgramActive() &&
      this.oscSeen &&
      (this.osc133State === 'prompt' || this.osc133State === 'input')
    );
  }

  hasShellIntegration(): boolean {
    return this.oscSeen;
  }

  private hold(bytes: Uint8Array, from: number): void {
    // Copied: the chunk belongs to the caller and may be reused.
    this.pending = bytes.length - from > kMaxHeldBytes ? new Uint8Array(0) : bytes.slice(from);
  }

  private controlSequence(bytes: Uint8Array, from: number, final: number): void {
    const f = bytes[final];
    if (f !== 0x68 && f !== 0x6c) return; // 'h' sets, 'l' clears
    if (final - from > kMaxModeParamLength || bytes[from] !== 0x3f) return;
    const param = String.fromCharCode(...bytes.subarray(from, final));
    const on = f === 0x68;
    if (kAltScreenModes.has(param)) this.inAltScreen = on;
    else if (param === kAppCursorMode) this.appCursorKeys = on;
    else if (param === kBracketedPasteMode) this.bracketedPaste = on;
  }

  private operatingSystemCommand(bytes: Uint8Array, from: number, end: number): void {
    // "133;" then the mark letter.
    if (end - from < 4) return;
    if (
      bytes[from] !== 0x31 ||
      bytes[from + 1] !== 0x33 ||
      bytes[from + 2] !== 0x33 ||
      bytes[from + 3] !== 0x3b
    )
      return;
    this.oscSeen = true;
    if (end - from < 5) return;
    const mark = kMarks[String.fromCharCode(bytes[from + 4] as number)];
    if (mark !== undefined) this.osc133State = mark;
    if (mark === 'finished') this.commandsFinished++;
  }
}

/** The mode trackers of the live sessions, keyed by session id. */
export const terminalModeTrackers = new SessionModelRegistry(() => new TerminalModeTracker());
