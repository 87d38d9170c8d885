// The window's one inline Ask AI conversation. It lives while the overlay is
// open; nothing is stored. Only the stream started last may write into it:
// opening or closing cancels the one in flight, and pieces of any other
// stream are dropped.
import { create } from 'zustand';
import { useChatStore } from '../chat/chat-store';
import { findChatModel } from '../chat/chat-models';
import type { ChatRequestMessage } from '../bindings';
import { commandBindings } from '../bridge';
import { useSettingsStore } from '../settings/settings-store';
import { replaceShellLine } from '../terminal/shell-line-shadow';
import { appendBlocks, emptyCut, type BlockCut } from './markdown-blocks';
import { shellSafeText } from '../terminal/shell-text';
import { streamChat } from './stream-chat';
import { buildTerminalContext } from './terminal-context';

export const inlineAskSystemPrompt =
  "You are an assistant embedded in a developer terminal. Answer the user's question concisely using GitHub-flavored markdown. When you propose a shell command, put it on its own line in a fenced code block. Use the terminal context below to ground your answer.";
export const wrongProviderText = 'Inline Ask AI supports Claude or Codex models. Pick one in Settings → AI.';
export const contextLeftOutText =
  "Sent without this pane's folder, shell and output: Terminal AI is off (Settings → AI).";
export const noKeyText = 'No API key configured for the selected model. Add one in Settings → AI.';

export interface AskTurn {
  role: 'user' | 'assistant';
  content: string;
  /** Why the answer stopped short: on the answer when some text came, else on the question. */
  error?: string;
}

/** An answer's markdown blocks as they were cut while it streamed: a long one is not cut again. */
export const answerCuts = new WeakMap<AskTurn, BlockCut>();

/** The answer turn of what streamed, with its cut kept. */
function answerTurn(content: string, cut: BlockCut, error?: string): AskTurn {
  const turn: AskTurn =
    error === undefined ? { role: 'assistant', content } : { role: 'assistant', content, error };
  answerCuts.set(turn, cut);
  return turn;
}

export type AskPhase = 'input' | 'streaming' | 'error';

interface AskFields {
  isOpen: boolean;
  activeSessionId: string | null;
  turns: AskTurn[];
  streamingContent: string;
  /** `streamingContent` cut into markdown blocks as it grows. */
  streamingCut: BlockCut;
  contextBlock: string | null;
  /** The last question went without the pane's folder, shell and output (Terminal AI off). */
  contextLeftOut: boolean;
  phase: AskPhase;
  error: string | null;
  abortController: AbortController | null;
  /** The stream allowed to write into the conversation. */
  streamId: string | null;
}

export interface InlineAiState extends AskFields {
  open(sessionId: string): void;
  close(): void;
  /** False when the question was refused before it went out (no key, another provider, closed). */
  ask(text: string): Promise<boolean>;
  /** Puts the command on the shell's line without running it; refused when it holds control characters. */
  insertCommand(command: string): Promise<void>;
}

/**
 * The turns as a provider takes them: user and assistant strictly in turn,
 * none empty. An answer cut short goes with its question; a question that
 * got no text at all is left out.
 */
function conversation(turns: AskTurn[]): ChatRequestMessage[] {
  const out: ChatRequestMessage[] = [];
  for (let i = 0; i + 1 < turns.length; i++) {
    const question = turns[i]!;
    const answer = turns[i + 1]!;
    if (question.role !== 'user' || answer.role !== 'assistant' || answer.content.trim() === '') continue;
    out.push({ role: 'user', content: question.content }, { role: 'assistant', content: answer.content });
    i++;
  }
  return out;
}

const initial: AskFields = {
  isOpen: false,
  activeSessionId: null,
  turns: [],
  streamingContent: '',
  streamingCut: emptyCut,
  contextBlock: null,
  contextLeftOut: false,
  phase: 'input',
  error: null,
  abortController: null,
  streamId: null,
};

export const useInlineAiStore = create<InlineAiState>()((set, get) => ({
  ...initial,

  open(sessionId) {
    get().abortController?.abort();
    set({ ...initial, isOpen: true, activeSessionId: sessionId });
  },

  close() {
    get().abortController?.abort();
    set({ ...initial });
  },

  async ask(raw) {
    const sessionId = get().activeSessionId;
    const text = raw.trim();
    if (sessionId === null || text === '') return false;
    const model = useChatStore.getState().selectedModelId;
    const provider = findChatModel(model)?.provider ?? 'anthropic';
    if (provider !== 'anthropic' && provider !== 'codex') {
      set({ phase: 'error', error: wrongProviderText });
      return false;
    }
    let hasKey = false;
    try {
      const status = await commandBindings.getProviderKeyStatus(provider);
      hasKey = status.status === 'ok' && status.data;
    } catch {
      hasKey = false;
    }
    // The overlay may have been closed or reopened while the key was checked.
    if (get().activeSessionId !== sessionId || !get().isOpen) return false;
    if (!hasKey) {
      set({ phase: 'error', error: noKeyText });
      return false;
    }
    // The pane's folder, shell and content go out only while Terminal AI is on;
    // off, the provider gets the conversation alone.
    const shareTerminal = useSettingsStore.getState().terminalAiEnabled;
    const context = shareTerminal ? (get().contextBlock ?? buildTerminalContext(sessionId)) : null;
    const messages = [...conversation(get().turns), { role: 'user', content: text }];
    get().abortController?.abort();
    const controller = new AbortController();
    const streamId = crypto.randomUUID();
    set({
      turns: [...get().turns, { role: 'user', content: text }],
      contextBlock: context,
      contextLeftOut: context === null,
      streamingContent: '',
      streamingCut: emptyCut,
      phase: 'streaming',
      error: null,
      abortController: controller,
      streamId,
    });
    const current = () => get().streamId === streamId;
    await streamChat({
      streamId,
      provider,
      model,
      system: context === null ? inlineAskSystemPrompt : `${inlineAskSystemPrompt}\n\n${context}`,
      messages,
      signal: controller.signal,
      onText(delta) {
        if (!current()) return;
        set({
          streamingContent: get().streamingContent + delta,
          streamingCut: appendBlocks(get().streamingCut, delta),
        });
      },
      onDone() {
        if (!current()) return;
        set({
          turns: [...get().turns, answerTurn(get().streamingContent, get().streamingCut)],
          streamingContent: '',
          streamingCut: emptyCut,
          phase: 'input',
          abortController: null,
          streamId: null,
        });
      },
      onError(message) {
        if (!current()) return;
        // What came before the failure stays readable, the error under it.
        const partial = get().streamingContent;
        const turns = get().turns;
        set({
          turns:
            partial.trim() === ''
              ? [...turns.slice(0, -1), { ...turns.at(-1)!, error: message }]
              : [...turns, answerTurn(partial, get().streamingCut, message)],
          streamingContent: '',
          streamingCut: emptyCut,
          phase: 'error',
          error: message,
          abortController: null,
          streamId: null,
        });
      },
    });
    return true;
  },

  async insertCommand(command) {
    const sessionId = get().activeSessionId;
    const safe = shellSafeText(command);
    if (sessionId === null || safe === null) return;
    get().close();
    const failure = await replaceShellLine(sessionId, safe);
    if (failure !== null) console.error('[terminal] write_session failed:', failure);
  },
}));
