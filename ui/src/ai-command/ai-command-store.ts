// The AI command overlay's state: one request per window. Each answer is
// applied only while its own handle is the current one, so an answer for an
// earlier line or another pane never lands in a newer overlay.
import { create } from 'zustand';
import { commandBindings } from '../bridge';
import { shellSafeText } from '../terminal/shell-text';
import { useSettingsStore } from '../settings/settings-store';
import { replaceShellLine, shellLineShadows } from '../terminal/shell-line-shadow';
import { TerminalRegistry } from '../terminal/terminal-registry';
import { failureText } from '../notifications/failure-text';

export type AiCommandPhase = 'input' | 'generating' | 'result' | 'error';
export type AiCommandOrigin = 'manual' | 'auto';

interface Fields {
  isOpen: boolean;
  activeSessionId: string | null;
  initialPrompt: string;
  phase: AiCommandPhase;
  origin: AiCommandOrigin;
  suggestions: string[];
  selectedIndex: number;
  selectionMoved: boolean;
  error: string | null;
  abortController: AbortController | null;
}

export interface AiCommandState extends Fields {
  open(sessionId: string, initialPrompt: string, origin?: AiCommandOrigin): void;
  close(): void;
  generate(prompt: string, recentOutput: string): Promise<void>;
  moveSelection(delta: number): void;
  select(index: number): void;
  accept(): Promise<void>;
  edit(): void;
}

const initial: Fields = {
  isOpen: false,
  activeSessionId: null,
  initialPrompt: '',
  phase: 'input',
  origin: 'manual',
  suggestions: [],
  selectedIndex: 0,
  selectionMoved: false,
  error: null,
  abortController: null,
};

export const useAiCommandStore = create<AiCommandState>()((set, get) => ({
  ...initial,

  open(sessionId, initialPrompt, origin = 'manual') {
    // A request of the previous opening may be for another line or pane.
    get().abortController?.abort();
    set({ ...initial, isOpen: true, activeSessionId: sessionId, initialPrompt, origin });
  },

  close() {
    get().abortController?.abort();
    set({ ...initial });
  },

  async generate(prompt, recentOutput) {
    const sessionId = get().activeSessionId;
    if (sessionId === null) return;
    const s = useSettingsStore.getState();
    // Switching Terminal AI off stops every request, also from an overlay already open.
    if (!s.terminalAiEnabled) return get().close();
    get().abortController?.abort();
    const handle = new AbortController();
    set({ phase: 'generating', suggestions: [], selectedIndex: 0, error: null, abortController: handle });
    const currentLine = shellLineShadows.get(sessionId)?.getLine() ?? '';
    const request = {
      prompt,
      current_line: currentLine,
      cwd: TerminalRegistry.getCwd(sessionId),
      shell: TerminalRegistry.getShell(sessionId) ?? '',
      recent_output: recentOutput,
    };
    let answer: Awaited<ReturnType<typeof commandBindings.terminalComplete>>;
    try {
      answer = await commandBindings.terminalComplete(
        s.terminalAiProvider,
        s.terminalAiModel,
        s.terminalAiBaseUrl,
        request,
      );
    } catch (e) {
      if (!handle.signal.aborted) set({ phase: 'error', error: failureText(e), abortController: null });
      return;
    }
    if (handle.signal.aborted) return;
    if (answer.status === 'error') {
      set({ phase: 'error', error: answer.error, abortController: null });
      return;
    }
    const line = currentLine.trim();
    const suggestions = answer.data.filter((c) => c.trim() !== line);
    if (suggestions.length === 0) return get().close();
    set({ phase: 'result', suggestions, selectedIndex: 0, selectionMoved: false, abortController: null });
  },

  moveSelection(delta) {
    const n = get().suggestions.length;
    if (n === 0) return;
    set({ selectedIndex: (((get().selectedIndex + delta) % n) + n) % n, selectionMoved: true });
  },

  select(index) {
    if (index >= 0 && index < get().suggestions.length) set({ selectedIndex: index, selectionMoved: true });
  },

  async accept() {
    const sessionId = get().activeSessionId;
    const suggestion = get().suggestions[get().selectedIndex];
    if (sessionId === null || suggestion === undefined) return get().close();
    const safe = shellSafeText(suggestion);
    if (safe === null) {
      set({ phase: 'error', error: 'Failed to paste: the command holds control characters' });
      return;
    }
    // Closed before the write: keys typed from here on are the shell's, and
    // go out after the replacement.
    get().close();
    const failure = await replaceShellLine(sessionId, safe);
    if (failure !== null && !get().isOpen)
      set({ isOpen: true, activeSessionId: sessionId, phase: 'error', error: `Failed to paste: ${failure}` });
  },

  edit() {
    const { suggestions, selectedIndex } = get();
    set({
      phase: 'input',
      initialPrompt: suggestions[selectedIndex] ?? '',
      suggestions: [],
      selectedIndex: 0,
      selectionMoved: false,
      error: null,
    });
  },
}));
