// The chat conversations (sessions, messages, drafts, the tool call awaiting
// approval) and the user's choice of AI model, kept in local storage. Every
// session and message written is mirrored to the native database without
// waiting; a failed mirror is only logged, the store keeps its state.
import { create } from 'zustand';
import { createJSONStorage, persist } from 'zustand/middleware';
import { analytics } from '../analytics/analytics';
import type { ChatMessageRecord, ChatSessionRecord } from '../bindings';
import { commandBindings } from '../bridge';
import { defaultChatModelId, findChatModel } from './chat-models';
import { failureText } from '../notifications/failure-text';

export interface ChatSession {
  id: string;
  title: string;
  createdAt: number;
  updatedAt: number;
}

export type ChatRole = 'user' | 'assistant' | 'tool' | 'system';
export type ChatMessageKind = 'text' | 'tool_call' | 'tool_result';

export interface ChatToolCall {
  toolUseId: string;
  name: string;
  /** JSON text */
  input: string;
}

export interface ChatToolResult {
  toolCallId: string;
  toolName: string;
  isError: boolean;
  meta?: unknown;
}

export interface ChatMessage {
  id: string;
  sessionId: string;
  role: ChatRole;
  kind?: ChatMessageKind;
  content: string;
  status: string;
  createdAt: number;
  parentMessageId?: string;
  error?: string;
  toolCall?: ChatToolCall;
  toolName?: string;
  toolResult?: ChatToolResult;
}

export interface ToolResultInput {
  toolCallId: string;
  toolName: string;
  content: string;
  isError: boolean;
  error?: string;
  meta?: unknown;
  status?: string;
}

export interface SearchHighlight {
  sessionId: string;
  messageId?: string;
  query?: string;
}

export interface ActiveTurn {
  sessionId: string;
  [key: string]: unknown;
}

interface PersistedChat {
  sessions: ChatSession[];
  messages: Record<string, ChatMessage[]>;
  activeSessionId: string | null;
  pendingToolCallId: string | null;
  drafts: Record<string, string>;
  selectedModelId: string;
}

export interface ChatState extends PersistedChat {
  streamingMessageId: string | null;
  searchHighlight: SearchHighlight | null;
  activeTurn: ActiveTurn | null;
  hasAnthropicKey: boolean;

  createSession(title?: string): string;
  selectSession(id: string): void;
  removeSession(id: string): void;
  renameSession(id: string, title: string): void;
  sendMessage(sessionId: string, text: string): { userMessageId: string; assistantMessageId: string };
  createAssistantPlaceholder(sessionId: string): string;
  appendStreamChunk(messageId: string, text: string): void;
  finalizeMessage(messageId: string): void;
  failMessage(messageId: string, error: string): void;
  addToolCallMessage(sessionId: string, toolCall: ChatToolCall): string;
  addToolResultMessage(sessionId: string, result: ToolResultInput): string;
  addSystemMessage(sessionId: string, content: string, status?: string): string;
  updateMessageStatus(messageId: string, status: string, error?: string): void;
  setStreamingMessageId(id: string | null): void;
  setPendingToolCallId(id: string | null): void;
  setActiveTurn(turn: ActiveTurn | null): void;
  setSearchHighlight(highlight: SearchHighlight | null): void;
  clearSearchHighlight(): void;
  setHasAnthropicKey(on: boolean): void;
  approveToolCall(messageId: string): void;
  rejectToolCall(messageId: string, reason?: string): void;
  getMessages(sessionId: string): ChatMessage[];
  getActiveSession(): ChatSession | null;
  getOrCreateSessionForPane(paneId: string): string;
  setDraft(sessionId: string, text: string): void;
  getDraft(sessionId: string): string;
  setSelectedModelId(id: string): void;
}

export const chatStoreVersion = 4;

/** prefix _ time in base 36 _ up to six base-36 characters of a random fraction */
export function chatId(prefix: 'sess' | 'msg'): string {
  return `${prefix}_${Date.now().toString(36)}_${Math.random().toString(36).slice(2, 8)}`;
}

const iso = (ms: number): string => new Date(ms).toISOString();

export function sessionRecord(session: ChatSession, modelId: string): ChatSessionRecord {
  return {
    id: session.id,
    title: session.title,
    provider_id: findChatModel(modelId)?.provider ?? 'anthropic',
    model: modelId,
    created_at: iso(session.createdAt),
    updated_at: iso(session.updatedAt),
  };
}

export function messageRecord(m: ChatMessage, now: number): ChatMessageRecord {
  return {
    id: m.id,
    session_id: m.sessionId,
    parent_message_id: m.parentMessageId ?? null,
    role: m.role,
    kind: m.kind ?? 'text',
    status: m.status,
    content: m.content === '' ? null : m.content,
    tool_call_id: m.toolCall?.toolUseId ?? m.toolResult?.toolCallId ?? null,
    tool_name: m.toolCall?.name ?? m.toolName ?? m.toolResult?.toolName ?? null,
    tool_input_json: m.toolCall?.input ?? null,
    tool_result_json: m.toolResult === undefined ? null : JSON.stringify(m.toolResult.meta ?? {}),
    error: m.error ?? null,
    created_at: iso(m.createdAt),
    updated_at: iso(now),
  };
}

function mirrorSession(session: ChatSession, modelId: string): void {
  const fail = (e: unknown) =>
    console.error(`[chat-store] persist_session_failed sessionId=${session.id}: ${failureText(e)}`);
  try {
    commandBindings
      .upsertChatSession(sessionRecord(session, modelId))
      .then((r) => {
        if (r.status === 'error') fail(r.error);
      })
      .catch(fail);
  } catch (e) {
    fail(e);
  }
}

function mirrorMessage(message: ChatMessage): void {
  const fail = (e: unknown) =>
    console.error(`[chat-store] persist_message_failed messageId=${message.id}: ${failureText(e)}`);
  try {
    commandBindings
      .upsertChatMessage(messageRecord(message, Date.now()))
      .then((r) => {
        if (r.status === 'error') fail(r.error);
      })
      .catch(fail);
  } catch (e) {
    fail(e);
  }
}

/** Keeps every stored field and fills in what an older version lacks. */
export function migrateChatStore(stored: unknown): Record<string, unknown> {
  const s = (stored !== null && typeof stored === 'object' ? stored : {}) as Record<string, unknown>;
  const id = typeof s.selectedModelId === 'string' ? s.selectedModelId : '';
  return {
    ...s,
    sessions: s.sessions ?? [],
    messages: s.messages ?? {},
    activeSessionId: s.activeSessionId ?? null,
    streamingMessageId: s.streamingMessageId ?? null,
    pendingToolCallId: s.pendingToolCallId ?? null,
    drafts: s.drafts ?? {},
    selectedModelId: findChatModel(id) !== undefined ? id : defaultChatModelId,
    searchHighlight: null,
    activeTurn: null,
  };
}

type Messages = Record<string, ChatMessage[]>;

/** The map with the message of `id` replaced by `change(message)`; undefined when no message has the id. */
function withMessage(
  messages: Messages,
  id: string,
  change: (m: ChatMessage) => ChatMessage,
): { messages: Messages; message: ChatMessage } | undefined {
  for (const [sessionId, list] of Object.entries(messages)) {
    const at = list.findIndex((m) => m.id === id);
    if (at < 0) continue;
    const message = change(list[at]!);
    const next = list.slice();
    next[at] = message;
    return { messages: { ...messages, [sessionId]: next }, message };
  }
  return undefined;
}

export const useChatStore = create<ChatState>()(
  persist(
    (set, get) => {
      const append = (sessionId: string, ...added: ChatMessage[]): Messages => {
        const messages = get().messages;
        return { ...messages, [sessionId]: [...(messages[sessionId] ?? []), ...added] };
      };
      const touchSession = (sessionId: string, now: number): ChatSession | undefined => {
        const session = get().sessions.find((s) => s.id === sessionId);
        if (session === undefined) return undefined;
        const touched = { ...session, updatedAt: now };
        set({ sessions: get().sessions.map((s) => (s.id === sessionId ? touched : s)) });
        return touched;
      };
      const changeMessage = (
        id: string,
        change: (m: ChatMessage) => ChatMessage,
        extra: (m: ChatMessage) => Partial<ChatState> = () => ({}),
      ) => {
        const changed = withMessage(get().messages, id, change);
        if (changed === undefined) return;
        set({ messages: changed.messages, ...extra(changed.message) });
        mirrorMessage(changed.message);
      };
      const addMessage = (message: ChatMessage, extra: Partial<ChatState> = {}): string => {
        set({ messages: append(message.sessionId, message), ...extra });
        mirrorMessage(message);
        return message.id;
      };

      return {
        sessions: [],
        messages: {},
        activeSessionId: null,
        streamingMessageId: null,
        pendingToolCallId: null,
        drafts: {},
        selectedModelId: defaultChatModelId,
        searchHighlight: null,
        activeTurn: null,
        hasAnthropicKey: false,

        createSession(title) {
          const now = Date.now();
          const session: ChatSession = {
            id: chatId('sess'),
            title: title ?? 'New chat',
            createdAt: now,
            updatedAt: now,
          };
          set({
            sessions: [...get().sessions, session],
            messages: { ...get().messages, [session.id]: [] },
            activeSessionId: session.id,
          });
          mirrorSession(session, get().selectedModelId);
          return session.id;
        },

        selectSession(id) {
          if (get().sessions.some((s) => s.id === id)) set({ activeSessionId: id });
        },

        removeSession(id) {
          const s = get();
          const gone = new Set((s.messages[id] ?? []).map((m) => m.id));
          const sessions = s.sessions.filter((x) => x.id !== id);
          const messages = { ...s.messages };
          delete messages[id];
          const drafts = { ...s.drafts };
          delete drafts[id];
          set({
            sessions,
            messages,
            drafts,
            activeSessionId: s.activeSessionId === id ? (sessions[0]?.id ?? null) : s.activeSessionId,
            streamingMessageId:
              s.streamingMessageId !== null && gone.has(s.streamingMessageId) ? null : s.streamingMessageId,
            pendingToolCallId:
              s.pendingToolCallId !== null && gone.has(s.pendingToolCallId) ? null : s.pendingToolCallId,
            searchHighlight: s.searchHighlight?.sessionId === id ? null : s.searchHighlight,
            activeTurn: s.activeTurn?.sessionId === id ? null : s.activeTurn,
          });
        },

        renameSession(id, title) {
          const session = get().sessions.find((s) => s.id === id);
          if (session === undefined) return;
          const renamed = { ...session, title, updatedAt: Date.now() };
          set({ sessions: get().sessions.map((s) => (s.id === id ? renamed : s)) });
          mirrorSession(renamed, get().selectedModelId);
        },

        sendMessage(sessionId, text) {
          analytics.track('chat_message_sent', { model: get().selectedModelId });
          const now = Date.now();
          const user: ChatMessage = {
            id: chatId('msg'),
            sessionId,
            role: 'user',
            kind: 'text',
            content: text,
            status: 'complete',
            createdAt: now,
          };
          const assistant: ChatMessage = {
            id: chatId('msg'),
            sessionId,
            role: 'assistant',
            kind: 'text',
            content: '',
            status: 'pending',
            createdAt: now + 1,
            parentMessageId: user.id,
          };
          set({ messages: append(sessionId, user, assistant), streamingMessageId: assistant.id });
          const session = touchSession(sessionId, now);
          if (session !== undefined) mirrorSession(session, get().selectedModelId);
          mirrorMessage(user);
          mirrorMessage(assistant);
          return { userMessageId: user.id, assistantMessageId: assistant.id };
        },

        createAssistantPlaceholder(sessionId) {
          const message: ChatMessage = {
            id: chatId('msg'),
            sessionId,
            role: 'assistant',
            kind: 'text',
            content: '',
            status: 'pending',
            createdAt: Date.now(),
          };
          return addMessage(message, { streamingMessageId: message.id });
        },

        appendStreamChunk(messageId, text) {
          changeMessage(
            messageId,
            (m) => ({ ...m, content: m.content + text, status: 'streaming' }),
            () => ({ streamingMessageId: messageId }),
          );
        },

        finalizeMessage(messageId) {
          changeMessage(
            messageId,
            (m) => ({ ...m, status: 'complete' }),
            () => (get().streamingMessageId === messageId ? { streamingMessageId: null } : {}),
          );
        },

        failMessage(messageId, error) {
          changeMessage(
            messageId,
            (m) => ({ ...m, status: 'error', error }),
            () => (get().streamingMessageId === messageId ? { streamingMessageId: null } : {}),
          );
        },

        addToolCallMessage(sessionId, toolCall) {
          const now = Date.now();
          const message: ChatMessage = {
            id: chatId('msg'),
            sessionId,
            role: 'assistant',
            kind: 'tool_call',
            content: toolCall.input,
            status: 'pending-approval',
            createdAt: now,
            toolCall,
          };
          touchSession(sessionId, now);
          return addMessage(message, { pendingToolCallId: message.id });
        },

        addToolResultMessage(sessionId, result) {
          const message: ChatMessage = {
            id: chatId('msg'),
            sessionId,
            role: 'tool',
            kind: 'tool_result',
            content: result.content,
            status: result.status ?? (result.isError ? 'error' : 'complete'),
            createdAt: Date.now(),
            toolName: result.toolName,
            toolResult: {
              toolCallId: result.toolCallId,
              toolName: result.toolName,
              isError: result.isError,
              meta: result.meta,
            },
          };
          if (result.error !== undefined) message.error = result.error;
          return addMessage(message);
        },

        addSystemMessage(sessionId, content, status = 'complete') {
          return addMessage({
            id: chatId('msg'),
            sessionId,
            role: 'system',
            kind: 'text',
            content,
            status,
            createdAt: Date.now(),
          });
        },

        updateMessageStatus(messageId, status, error) {
          changeMessage(messageId, (m) => ({ ...m, status, error }));
        },

        setStreamingMessageId: (id) => set({ streamingMessageId: id }),
        setPendingToolCallId: (id) => set({ pendingToolCallId: id }),
        setActiveTurn: (turn) => set({ activeTurn: turn }),
        setSearchHighlight: (highlight) => set({ searchHighlight: highlight }),
        clearSearchHighlight: () => set({ searchHighlight: null }),
        setHasAnthropicKey: (on) => set({ hasAnthropicKey: on }),

        approveToolCall() {
          console.info('[chat-store] approveToolCall is orchestrated by ChatPanel runtime');
        },
        rejectToolCall() {
          console.info('[chat-store] rejectToolCall is orchestrated by ChatPanel runtime');
        },

        getMessages: (sessionId) => get().messages[sessionId] ?? [],
        getActiveSession() {
          const { sessions, activeSessionId } = get();
          return sessions.find((s) => s.id === activeSessionId) ?? null;
        },

        getOrCreateSessionForPane(paneId) {
          if (get().sessions.some((s) => s.id === paneId)) return paneId;
          const now = Date.now();
          const session: ChatSession = { id: paneId, title: 'New chat', createdAt: now, updatedAt: now };
          set({
            sessions: [...get().sessions, session],
            messages: { ...get().messages, [paneId]: get().messages[paneId] ?? [] },
            activeSessionId: paneId,
          });
          mirrorSession(session, get().selectedModelId);
          return paneId;
        },

        setDraft(sessionId, text) {
          const drafts = get().drafts;
          if (text === '') {
            if (!(sessionId in drafts)) return;
            const next = { ...drafts };
            delete next[sessionId];
            set({ drafts: next });
            return;
          }
          set({ drafts: { ...drafts, [sessionId]: text } });
        },
        getDraft: (sessionId) => get().drafts[sessionId] ?? '',

        setSelectedModelId(id) {
          if (findChatModel(id) !== undefined) return set({ selectedModelId: id });
          console.warn('[chat-store] unknown selectedModelId, falling back to default');
          set({ selectedModelId: defaultChatModelId });
        },
      };
    },
    {
      name: 'chat-store',
      version: chatStoreVersion,
      storage: createJSONStorage(() => localStorage),
      partialize: (s): PersistedChat => ({
        sessions: s.sessions,
        messages: s.messages,
        activeSessionId: s.activeSessionId,
        pendingToolCallId: s.pendingToolCallId,
        drafts: s.drafts,
        selectedModelId: s.selectedModelId,
      }),
      migrate: (stored) => migrateChatStore(stored) as unknown as ChatState,
    },
  ),
);
