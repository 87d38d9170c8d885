// The window's one completion popup: its rows, selection and ghost-text
// state, and the requests that fill it. Every request has a number; a newer
// request or a close turns each pass of older ones into a no-op, so a slow
// answer never replaces newer rows.
import { create } from 'zustand';
import { analytics } from '../analytics/analytics';
import { commandBindings, type Suggestion } from '../bridge';
import { useSettingsStore } from '../settings/settings-store';
import { confirmShellLine, shellLineShadows } from '../terminal/shell-line-shadow';
import { sendToSession } from '../terminal/terminal-pane';
import { TerminalRegistry } from '../terminal/terminal-registry';
import { acceptKeys, aiRows, byteOffsetOf, mergeByTier } from './completion-logic';

export interface CompletionPopupState {
  isOpen: boolean;
  activeSessionId: string | null;
  suggestions: Suggestion[];
  selectedIndex: number;
  selectionMoved: boolean;
  abortController: AbortController | null;
  requestSeq: number;
  ghostVisible: boolean;
  aiPending: boolean;
  aiReturnedEmpty: boolean;

  request(sessionId: string): Promise<void>;
  accept(): Promise<void>;
  moveSelection(delta: number): void;
  select(index: number): void;
  markLineDirty(): void;
  close(): void;
}

const closedState = {
  isOpen: false,
  activeSessionId: null,
  suggestions: [] as Suggestion[],
  selectedIndex: 0,
  ghostVisible: false,
  selectionMoved: false,
  aiPending: false,
  aiReturnedEmpty: false,
};

const encoder = new TextEncoder();

export const useCompletionPopupStore = create<CompletionPopupState>()((set, get) => ({
  ...closedState,
  abortController: null,
  requestSeq: 0,

  async request(sessionId) {
    get().abortController?.abort();
    const controller = new AbortController();
    const seq = get().requestSeq + 1;
    set({
      aiPending: false,
      aiReturnedEmpty: false,
      requestSeq: seq,
      activeSessionId: sessionId,
      abortController: controller,
    });
    const superseded = () => controller.signal.aborted || get().requestSeq !== seq;
    // Nothing is offered for a line the screen does not show: the shell may
    // have changed it (its own completion, history, vi mode).
    const onScreen = () => confirmShellLine(sessionId) === 'same';
    const offerNothing = () =>
      set({ isOpen: false, suggestions: [], selectedIndex: 0, ghostVisible: false, abortController: null });

    const screen = TerminalRegistry.getScreenLine(sessionId);
    if (screen?.echoPending() === true) {
      await screen.settled();
      if (superseded()) return;
    }
    if (confirmShellLine(sessionId) === 'stale') {
      offerNothing();
      return;
    }

    const model = shellLineShadows.get(sessionId);
    const chars = model?.chars ?? [];
    const line = chars.join('');
    const cursor = byteOffsetOf(chars, Math.min(model?.getCursor() ?? 0, chars.length));
    const cwd = TerminalRegistry.getCwd(sessionId) ?? '.';
    const shell = TerminalRegistry.getShell(sessionId) ?? '';

    let first;
    try {
      first = await commandBindings.terminalSuggest(line, cursor, cwd, shell, sessionId);
    } catch {
      if (!superseded()) set({ isOpen: false, suggestions: [], selectedIndex: 0, abortController: null });
      return;
    }
    if (superseded()) return;
    if (!onScreen()) {
      offerNothing();
      return;
    }
    if (first.status === 'ok' && first.data.length > 0)
      set({
        isOpen: true,
        suggestions: first.data,
        selectedIndex: 0,
        selectionMoved: false,
        ghostVisible: true,
        abortController: null,
      });
    else offerNothing();

    const blank = line.trim() === '';
    if (!blank) {
      try {
        const more = await commandBindings.terminalSuggestDynamic(line, cursor, cwd, shell);
        if (superseded()) return;
        if (!onScreen()) {
          offerNothing();
          return;
        }
        if (more.status === 'ok' && more.data.length > 0) {
          const current = get().suggestions;
          const merged = mergeByTier(current, more.data);
          if (merged.length !== current.length)
            set({ suggestions: merged, isOpen: true, ghostVisible: true });
        }
      } catch {
        if (superseded()) return;
      }
    }

    const settings = useSettingsStore.getState();
    // The pane's output goes to a provider only while Terminal AI is on, as its notice says.
    if (
      blank ||
      !settings.terminalAiEnabled ||
      !settings.terminalAiKeyConfigured ||
      settings.terminalCompleterLlmSourceDisabled
    )
      return;
    if (!onScreen()) {
      offerNothing();
      return;
    }
    set({ aiPending: true, aiReturnedEmpty: false });
    analytics.track('terminal_ai_invoked', { provider: settings.terminalAiProvider, trigger: 'auto' });
    let answer;
    try {
      answer = await commandBindings.terminalComplete(
        settings.terminalAiProvider,
        settings.terminalAiModel,
        settings.terminalAiBaseUrl,
        {
          prompt: line,
          current_line: line,
          cwd,
          shell,
          recent_output: TerminalRegistry.readRecentOutput(sessionId),
        },
      );
    } catch {
      if (!superseded()) set({ aiPending: false, aiReturnedEmpty: false });
      return;
    }
    if (superseded()) return;
    if (answer.status === 'error') {
      set({ aiPending: false, aiReturnedEmpty: false });
      return;
    }
    const current = get().suggestions;
    const added = aiRows(answer.data, line, current);
    if (added.length === 0) set({ aiPending: false, aiReturnedEmpty: true });
    else if (!onScreen()) {
      offerNothing();
      set({ aiPending: false });
    } else
      set({
        suggestions: mergeByTier(current, added),
        isOpen: true,
        aiPending: false,
        aiReturnedEmpty: false,
      });
  },

  async accept() {
    const { activeSessionId: sessionId, suggestions, selectedIndex } = get();
    const row = suggestions[selectedIndex];
    if (sessionId === null || row === undefined) {
      get().close();
      return;
    }
    // The shell's line may have changed since the rows came; the keys are for the one they came for.
    if (confirmShellLine(sessionId) !== 'same') {
      get().close();
      return;
    }
    const model = shellLineShadows.get(sessionId);
    const line = model?.getLine() ?? '';
    const keys = acceptKeys(line, model?.getCursor() ?? 0, row, model?.unit ?? 'code-point');
    // A folder continues the completion inside it; anything else ends it.
    if (row.kind !== 'directory') get().close();
    model?.consumeInput(keys);
    sendToSession(sessionId, Array.from(encoder.encode(keys)));
    if (row.kind === 'directory') await get().request(sessionId);
  },

  moveSelection(delta) {
    const count = get().suggestions.length;
    if (count === 0) return;
    set({ selectedIndex: (((get().selectedIndex + delta) % count) + count) % count, selectionMoved: true });
  },

  select(index) {
    if (index < 0 || index >= get().suggestions.length) return;
    set({ selectedIndex: index, selectionMoved: true });
  },

  markLineDirty() {
    set({ ghostVisible: false, selectionMoved: false });
  },

  close() {
    get().abortController?.abort();
    set((s) => ({ ...closedState, abortController: null, requestSeq: s.requestSeq + 1 }));
  },
}));
