// The document-wide keys that are not the terminal's: the fixed shortcuts,
// tab and pane cycling, the palette actions' bindings, and the guard that
// keeps F5 and F12 from reloading the page or opening developer tools.
import { analytics } from '../analytics/analytics';
import { commandBindings } from '../bridge';
import { openCommandHistory } from '../history/history-actions';
import { comboFromEvent } from '../keybindings/combo';
import { bindingActsInTerminal } from '../keybindings/in-terminal';
import { useKeybindingsStore } from '../keybindings/keybindings-store';
import { paletteHandlers } from '../keybindings/palette-handlers';
import { terminalKeyHooks } from '../terminal/terminal-hooks';
import { findPaletteAction, type PaletteActionContext } from '../keybindings/palette-actions';
import { useSettingsStore } from '../settings/settings-store';
import { leaves } from '../tabs/layout';
import { useTabsStore } from '../tabs/tabs-store';
import { TerminalRegistry } from '../terminal/terminal-registry';
import { ownEntry } from './own-entry';

/** What the fixed shortcuts act on outside the stores. */
export interface GlobalKeyHandlers {
  toggleSidebar(): void;
  togglePalette(): void;
  toggleSettings(): void;
}

const editableSelector = [
  'input',
  'textarea',
  'select',
  '[contenteditable="true"]',
  '[contenteditable=""]',
  '[role="textbox"]',
  '.cm-editor',
  '.monaco-editor',
  '.ProseMirror',
  '.markdown-editor',
].join(',');

function asElement(target: EventTarget | null): Element | null {
  return target instanceof Element ? target : null;
}

export function isInsideTerminal(target: EventTarget | null): boolean {
  return asElement(target)?.closest('.xterm') != null;
}

/** A text field or editor surface; a terminal's own input never counts. */
export function isEditableTarget(target: EventTarget | null): boolean {
  const el = asElement(target);
  if (el === null || isInsideTerminal(el)) return false;
  return el.closest(editableSelector) !== null;
}

/** Gives the focused pane's terminal the keyboard on the next frame. */
export function focusTerminalOfFocusedPaneSoon(): void {
  requestAnimationFrame(() => {
    const { focusedPaneId, panes } = useTabsStore.getState();
    const sessionId = focusedPaneId === null ? null : panes[focusedPaneId]?.sessionId;
    if (sessionId) TerminalRegistry.focus(sessionId);
  });
}

/** Activates the next (+1) or previous (-1) tab of the current workspace, wrapping. */
export function cycleTab(step: 1 | -1): void {
  const { tabs, activeTabId, currentWorkspaceId, setActiveTab } = useTabsStore.getState();
  const own = tabs.filter((t) => t.workspaceId === currentWorkspaceId);
  if (own.length < 2) return;
  const index = own.findIndex((t) => t.id === activeTabId);
  const next = own[(((index + step) % own.length) + own.length) % own.length];
  if (next === undefined) return;
  setActiveTab(next.id);
  focusTerminalOfFocusedPaneSoon();
}

/** Focuses the next (+1) or previous (-1) pane of the active tab, wrapping. */
export function cyclePane(step: 1 | -1): void {
  const { tabs, activeTabId, focusedPaneId, setFocusedPane } = useTabsStore.getState();
  const tab = tabs.find((t) => t.id === activeTabId);
  if (tab === undefined || tab.diffInfo !== undefined || focusedPaneId === null) return;
  const panes = leaves(tab.layout);
  const index = panes.indexOf(focusedPaneId);
  if (panes.length < 2 || index < 0) return;
  const next = panes[(index + step + panes.length) % panes.length];
  if (next === undefined) return;
  setFocusedPane(next);
  focusTerminalOfFocusedPaneSoon();
}

/** Actions whose run from a key (not from the palette's list) is counted as a git action. */
const kTrackedGitKeys: Record<string, string> = {
  'git.push': 'push',
  'git.pull': 'pull',
  'git.fetch': 'fetch',
};

/** The context a palette action run from a key gets, read from the stores now. */
export function buildKeyActionContext(): PaletteActionContext {
  const tabs = useTabsStore.getState();
  const settings = useSettingsStore.getState();
  const sessionOf = (paneId: string | null) =>
    paneId === null ? null : (tabs.panes[paneId]?.sessionId ?? null);
  const handlers = paletteHandlers();
  return {
    ...handlers,
    activeTabId: tabs.activeTabId,
    focusedPaneId: tabs.focusedPaneId,
    currentWorkspaceId: tabs.currentWorkspaceId,
    addTab: (workspaceId) => void tabs.addTab(workspaceId),
    splitPane: (tabId, paneId, direction) => void tabs.splitPane(tabId, paneId, direction),
    closePane(tabId, paneId) {
      // The closed pane's terminal held the keyboard; without this it falls to the page.
      tabs.closePane(tabId, paneId);
      focusTerminalOfFocusedPaneSoon();
    },
    equalizePanes: tabs.equalizePanes,
    killSession(paneId) {
      const sessionId = sessionOf(paneId);
      if (sessionId !== null)
        void commandBindings.killSession(sessionId).catch((e: unknown) => console.warn('[keybindings]', e));
    },
    openCommandHistory() {
      const sessionId = sessionOf(tabs.focusedPaneId);
      if (sessionId !== null) openCommandHistory(sessionId);
    },
    askAi() {
      const sessionId = sessionOf(tabs.focusedPaneId);
      if (sessionId !== null) terminalKeyHooks.askAi?.open(sessionId);
    },
    openSearch() {
      const sessionId = sessionOf(tabs.focusedPaneId);
      if (sessionId !== null) TerminalRegistry.openFindBar(sessionId);
    },
    toggleResourceMonitor: () =>
      void settings.setShowResourceMonitor(!useSettingsStore.getState().showResourceMonitor),
    focusNextPane: () => cyclePane(1),
    focusPrevPane: () => cyclePane(-1),
    setSidebarSide: (side) => void settings.setSidebarSide(side),
    toggleSidebarSide: () =>
      void settings.setSidebarSide(useSettingsStore.getState().sidebarSide === 'left' ? 'right' : 'left'),
    setSidebarSectionCollapsed: (section, collapsed) =>
      void settings.setSidebarSectionCollapsed(section, collapsed),
    setAllSidebarSectionsCollapsed(collapsed) {
      for (const section of ['projects', 'git', 'filetree'] as const)
        void settings.setSidebarSectionCollapsed(section, collapsed);
    },
  };
}

/** The document's capture-phase keydown handler: the first matching row wins. */
export function dispatchGlobalKeydown(e: KeyboardEvent, handlers: GlobalKeyHandlers): void {
  const combo = comboFromEvent(e);
  if (combo === '') return;
  const keys = useKeybindingsStore.getState();

  if ((combo === 'Ctrl+B' || combo === 'Meta+B') && !isEditableTarget(e.target)) {
    e.preventDefault();
    e.stopPropagation();
    handlers.toggleSidebar();
    return;
  }
  const fixed: Record<string, () => void> = {
    'Ctrl+K': handlers.togglePalette,
    'Ctrl+,': handlers.toggleSettings,
    'Ctrl+Tab': () => cycleTab(1),
    'Ctrl+Shift+Tab': () => cycleTab(-1),
  };
  const run =
    fixed[combo] ??
    (combo === keys.getEffectiveBinding('focus-next-pane')
      ? () => cyclePane(1)
      : combo === keys.getEffectiveBinding('focus-prev-pane')
        ? () => cyclePane(-1)
        : undefined);
  if (run !== undefined) {
    // The terminal's key handler ignores defaultPrevented: only stopping the
    // event here, before it reaches the terminal's textarea, keeps a Tab or an
    // escape sequence out of the shell being left.
    e.preventDefault();
    e.stopPropagation();
    run();
    return;
  }

  const entry = keys.findByCombo(combo);
  if (entry === undefined) return;
  const inTerminal = isInsideTerminal(e.target);
  if (inTerminal && !bindingActsInTerminal(entry, combo)) return;
  const action = findPaletteAction(entry.actionId);
  if (action === undefined) {
    console.warn(
      `[keybindings] Combo ${combo} matched actionId "${entry.actionId}" but no PaletteAction found`,
    );
    return;
  }
  e.preventDefault();
  // Taken from a terminal, the key must not reach the shell as well.
  if (inTerminal) e.stopPropagation();
  analytics.track('command_palette_action', { action_id: action.id });
  const gitKey = ownEntry(kTrackedGitKeys, action.id);
  if (gitKey !== undefined) analytics.track('git_action', { action: gitKey });
  const ctx = buildKeyActionContext();
  if (ctx.activeTabId === null)
    console.warn(`[keybindings] Combo ${combo} matched "${action.label}" but activeTabId is null — no-op`);
  action.execute(ctx);
}

/** Swallows F5 and F12 pressed without modifiers. */
export function guardReloadKeys(e: KeyboardEvent): void {
  if (e.key !== 'F5' && e.key !== 'F12') return;
  if (e.ctrlKey || e.metaKey || e.shiftKey || e.altKey) return;
  e.preventDefault();
  e.stopPropagation();
  e.stopImmediatePropagation();
}
