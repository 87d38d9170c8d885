// The block that tells the model about the pane: folder, shell, and the
// selection or else the recent output.
import { TerminalRegistry } from '../terminal/terminal-registry';

export const kAskOutputRows = 40;
export const kAskOutputBytes = 6000;

export function buildTerminalContext(sessionId: string): string {
  const selection = TerminalRegistry.getEntry(sessionId)?.terminal.getSelection() ?? '';
  const cwd = TerminalRegistry.getCwd(sessionId) ?? '(unknown)';
  const shell = TerminalRegistry.getShell(sessionId) ?? '(unknown)';
  const output = TerminalRegistry.readRecentOutput(sessionId, kAskOutputRows, kAskOutputBytes);
  let block = `Working directory: ${cwd}\nShell: ${shell}`;
  if (selection.trim() !== '') block += `\n\nSelected terminal text:\n${selection.trim()}`;
  else if (output.trim() !== '') block += `\n\nRecent terminal output:\n${output.trim()}`;
  return block;
}
