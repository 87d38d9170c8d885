// Decides, for every key press in a terminal pane, whether it goes to the
// shell or to one of the interface's overlays. The overlays plug in through
// `terminalKeyHooks`; a hook that is not installed lets its keys through.
import { useSettingsStore } from '../settings/settings-store';
import { terminalKeyHooks, type TerminalKeyContext, type TerminalKeyHooks } from './terminal-hooks';

const kLineFeed = 10;

/**
 * Returns true when the terminal should process the event, false when the
 * key was taken (nothing reaches the shell). Taken keys that are
 * "prevented" also have the page's default action suppressed.
 */
export function handleTerminalKey(
  event: KeyboardEvent,
  ctx: TerminalKeyContext,
  hooks: TerminalKeyHooks = terminalKeyHooks,
): boolean {
  if (event.type !== 'keydown') return true;
  const take = (prevent: boolean) => {
    if (prevent) event.preventDefault();
    return false;
  };
  const { ctrlKey: ctrl, metaKey: meta, altKey: alt, shiftKey: shift } = event;
  const overlaySafe = ctx.tracker?.isOverlaySafe() ?? false;

  if (hooks.completionPopup?.(event, ctx)) return false;
  if (hooks.aiCommandOverlay?.(event, ctx)) return false;

  if (hooks.askAi !== undefined && overlaySafe && hooks.askAi.matches(event)) {
    hooks.askAi.open(ctx.sessionId);
    return take(true);
  }

  if (event.code === 'Space' && ctrl && !shift && !alt && !meta && hooks.openAiCommandOverlay !== undefined) {
    const { terminalAiEnabled, terminalAiKeyConfigured } = useSettingsStore.getState();
    if (terminalAiEnabled && terminalAiKeyConfigured && overlaySafe) {
      hooks.openAiCommandOverlay(ctx.sessionId, ctx.model?.getLine() ?? '');
      return take(true);
    }
  }

  if (event.key === 'Enter' && shift && !ctrl && !alt && !meta) {
    ctx.model?.consumeInput('\n');
    ctx.send([kLineFeed]);
    return take(true);
  }

  if (event.key === 'ArrowUp' && !ctrl && !alt && !meta && !shift) {
    if (ctx.tracker?.isForegroundProgramActive()) return true;
    if (hooks.openCommandHistory === undefined) return true;
    hooks.openCommandHistory(ctx.sessionId);
    return take(true);
  }

  if (ctrl || meta) {
    // The command palette's page-level shortcut handles it.
    if (event.key === 'k') return take(false);
    if (event.key === 'f') {
      ctx.openFindBar();
      return take(true);
    }
    const ctrlAlone = ctrl && !meta && !alt;
    if (ctrlAlone && (event.key === 'r' || event.key === 'R' || event.key === 'ArrowUp')) {
      // A full-screen program keeps its own Ctrl+R (redo, search).
      if (hooks.openCommandHistory === undefined || !overlaySafe) return true;
      hooks.openCommandHistory(ctx.sessionId);
      return take(true);
    }
  }
  return true;
}

/**
 * A filter for one terminal's key events: false for the keypress of a key
 * such as Escape or Enter whose keydown went elsewhere. A dialog that closes
 * on Escape gives the keyboard back to the terminal between the keydown and
 * WebKit's keypress for it, and that stray keypress would send ESC to the
 * shell, which then takes the next key typed as part of an Alt combination.
 * Printable keys always pass, so composed and AltGr characters are untouched.
 */
export function createKeyPressGuard(): (event: KeyboardEvent) => boolean {
  let lastKeyDown: string | null = null;
  return (event) => {
    if (event.type === 'keydown') lastKeyDown = event.key;
    else if (event.type === 'keypress') return event.key.length === 1 || event.key === lastKeyDown;
    return true;
  };
}
