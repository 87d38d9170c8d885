// The keys of a list of proposals shown over a terminal (the completion popup,
// the AI command overlay's results), applied in the terminal key handler.
import type { TerminalKeyContext } from '../terminal/terminal-hooks';

export interface ProposalList {
  /** The user moved the highlight since the proposals came. */
  selectionMoved: boolean;
  close(): void;
  moveSelection(delta: number): void;
  accept(): unknown;
}

/**
 * Escape closes; Up and Down move; Tab accepts, Shift+Tab moves up; the keys
 * of `atLineEnd` accept at the end of the line (elsewhere they move the
 * shell's cursor); Enter accepts after a move, otherwise closes and runs the
 * line. True when the key was taken (it then does not reach the shell).
 */
export function handleProposalListKey(
  event: KeyboardEvent,
  ctx: TerminalKeyContext,
  list: ProposalList,
  atLineEnd: readonly string[],
): boolean {
  const plain = !event.ctrlKey && !event.metaKey && !event.altKey;
  const take = (action: () => void) => {
    event.preventDefault();
    action();
    return true;
  };
  switch (event.key) {
    case 'Escape':
      return take(() => list.close());
    case 'ArrowDown':
      return plain && take(() => list.moveSelection(1));
    case 'ArrowUp':
      return plain && take(() => list.moveSelection(-1));
    case 'Tab':
      return take(() => (event.shiftKey ? list.moveSelection(-1) : void list.accept()));
    case 'Enter':
      if (list.selectionMoved) return take(() => void list.accept());
      list.close();
      return false;
  }
  if (atLineEnd.includes(event.key))
    return plain && (ctx.model?.isAtLineEnd() ?? true) && take(() => void list.accept());
  return false;
}
