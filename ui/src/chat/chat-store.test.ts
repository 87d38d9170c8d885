import { beforeEach, describe, expect, it, vi } from 'vitest';
import type { FakeBridge } from '../test/fakeBridge';
import { installFakeBridge } from '../test/installFake';
import { chatModels, defaultChatModelId } from './chat-models';
import { chatId, messageRecord, migrateChatStore, useChatStore } from './chat-store';

let bridge: FakeBridge;
const initial = useChatStore.getState();

beforeEach(() => {
  bridge = installFakeBridge().answer('upsert_chat_session', null).answer('upsert_chat_message', null);
  localStorage.clear();
  useChatStore.setState(initial, true);
});

const flush = () => new Promise((r) => setTimeout(r, 0));
const store = () => useChatStore.getState();

describe('model list', () => {
  it('offers seven models with the first as the default', () => {
    expect(chatModels.map((m) => m.id)).toEqual([
      'claude-opus-4-7',
      'claude-sonnet-4-6',
      'gpt-5',
      'gpt-5.3-codex-spark',
      'gpt-5.4',
      'gpt-5.4-mini',
      'gpt-5.5',
    ]);
    expect(defaultChatModelId).toBe(chatModels[0]!.id);
  });

  it('falls back to the default for an unknown id, with a warning', () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    store().setSelectedModelId('gpt-5.4');
    expect(store().selectedModelId).toBe('gpt-5.4');
    store().setSelectedModelId('gpt-9');
    expect(store().selectedModelId).toBe('claude-opus-4-7');
    expect(warn).toHaveBeenCalledWith('[chat-store] unknown selectedModelId, falling back to default');
    warn.mockRestore();
  });
});

describe('persistence', () => {
  async function loadStored(envelope: unknown) {
    localStorage.setItem('chat-store', JSON.stringify(envelope));
    await useChatStore.persist.rehydrate();
  }

  it('starts fresh with the default model', async () => {
    await useChatStore.persist.rehydrate();
    expect(store().selectedModelId).toBe('claude-opus-4-7');
    expect(store().sessions).toEqual([]);
  });

  it('migrates version 3: unknown model replaced, drafts kept, highlight cleared', async () => {
    await loadStored({
      version: 3,
      state: {
        selectedModelId: 'old-model',
        drafts: { s1: 'half typed' },
        searchHighlight: { sessionId: 's1' },
      },
    });
    expect(store().selectedModelId).toBe('claude-opus-4-7');
    expect(store().drafts).toEqual({ s1: 'half typed' });
    expect(store().searchHighlight).toBeNull();
    expect(store().sessions).toEqual([]);
    expect(store().messages).toEqual({});
  });

  it('keeps a known model and unknown stored fields through the migration', () => {
    expect(
      migrateChatStore({ selectedModelId: 'gpt-5', extra: 1, activeTurn: { sessionId: 'x' } }),
    ).toMatchObject({
      selectedModelId: 'gpt-5',
      extra: 1,
      activeTurn: null,
      pendingToolCallId: null,
    });
    expect(migrateChatStore(null)).toMatchObject({ selectedModelId: defaultChatModelId, drafts: {} });
  });

  it('writes the version 4 envelope without the transient fields', () => {
    const id = store().createSession('Mine');
    store().sendMessage(id, 'hello');
    const saved = JSON.parse(localStorage.getItem('chat-store')!) as { version: number; state: object };
    expect(saved.version).toBe(4);
    expect(Object.keys(saved.state).sort()).toEqual(
      ['activeSessionId', 'drafts', 'messages', 'pendingToolCallId', 'selectedModelId', 'sessions'].sort(),
    );
  });
});

describe('sessions and messages', () => {
  it('makes ids of prefix, base-36 time and a random part', () => {
    expect(chatId('sess')).toMatch(/^sess_[0-9a-z]+_[0-9a-z]{0,6}$/);
    expect(chatId('msg')).toMatch(/^msg_[0-9a-z]+_[0-9a-z]{0,6}$/);
  });

  it('activates the first remaining session when the active one is removed', () => {
    const a = store().createSession('a');
    const b = store().createSession('b');
    const { assistantMessageId } = store().sendMessage(b, 'q');
    store().setSearchHighlight({ sessionId: b });
    store().setDraft(b, 'draft');
    store().removeSession(b);
    expect(store().activeSessionId).toBe(a);
    expect(store().streamingMessageId).toBeNull();
    expect(store().searchHighlight).toBeNull();
    expect(store().getDraft(b)).toBe('');
    expect(store().messages[b]).toBeUndefined();
    expect(assistantMessageId).toBeTruthy();
    store().removeSession(a);
    expect(store().activeSessionId).toBeNull();
  });

  it('sendMessage without a session mirrors only the two messages', async () => {
    const { userMessageId, assistantMessageId } = store().sendMessage('nowhere', 'hi');
    const [user, assistant] = store().getMessages('nowhere');
    expect(user).toMatchObject({ id: userMessageId, role: 'user', status: 'complete', content: 'hi' });
    expect(assistant).toMatchObject({
      id: assistantMessageId,
      status: 'pending',
      parentMessageId: userMessageId,
    });
    expect(assistant!.createdAt).toBe(user!.createdAt + 1);
    expect(store().sessions).toEqual([]);
    await flush();
    expect(bridge.callsOf('upsert_chat_session')).toEqual([]);
    expect(bridge.callsOf('upsert_chat_message').map((a) => (a.message as { id: string }).id)).toEqual([
      userMessageId,
      assistantMessageId,
    ]);
  });

  it('streams chunks into a message, mirroring the whole content each time', async () => {
    const id = store().createSession();
    const { assistantMessageId } = store().sendMessage(id, 'q');
    store().appendStreamChunk(assistantMessageId, 'Hel');
    store().appendStreamChunk(assistantMessageId, 'lo');
    store().finalizeMessage(assistantMessageId);
    expect(store().streamingMessageId).toBeNull();
    await flush();
    const contents = bridge
      .callsOf('upsert_chat_message')
      .map((a) => a.message as { id: string; content: string | null; status: string })
      .filter((m) => m.id === assistantMessageId)
      .map((m) => [m.content, m.status]);
    expect(contents).toEqual([
      [null, 'pending'],
      ['Hel', 'streaming'],
      ['Hello', 'streaming'],
      ['Hello', 'complete'],
    ]);
  });

  it('changes nothing and mirrors nothing for an unknown message id', async () => {
    store().createSession();
    await flush();
    const before = bridge.calls.length;
    const messages = store().messages;
    store().appendStreamChunk('msg_none', 'x');
    store().failMessage('msg_none', 'boom');
    expect(store().messages).toBe(messages);
    await flush();
    expect(bridge.calls.length).toBe(before);
  });

  it('records the session with the selected model and its provider', async () => {
    store().setSelectedModelId('gpt-5.4-mini');
    store().createSession('T');
    await flush();
    expect(bridge.callsOf('upsert_chat_session')[0]!.session).toMatchObject({
      title: 'T',
      provider_id: 'codex',
      model: 'gpt-5.4-mini',
      created_at: expect.stringMatching(/^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$/),
    });
  });

  it('logs a failed mirror, whether an error result or a throw, and keeps the state', async () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    bridge.fail('upsert_chat_session', 'disk full');
    bridge.on('upsert_chat_message', () => {
      throw new Error('gone');
    });
    const id = store().createSession();
    const { userMessageId } = store().sendMessage(id, 'q');
    await flush();
    expect(error).toHaveBeenCalledWith(`[chat-store] persist_session_failed sessionId=${id}: disk full`);
    expect(
      error.mock.calls
        .flat()
        .some((t) =>
          String(t).startsWith(`[chat-store] persist_message_failed messageId=${userMessageId}: `),
        ),
    ).toBe(true);
    expect(store().getMessages(id)).toHaveLength(2);
    error.mockRestore();
  });

  it('keeps messages already stored under a pane id when its session is made', () => {
    store().sendMessage('pane-1', 'early');
    expect(store().getOrCreateSessionForPane('pane-1')).toBe('pane-1');
    expect(store().getActiveSession()).toMatchObject({ id: 'pane-1', title: 'New chat' });
    expect(store().getMessages('pane-1')).toHaveLength(2);
    expect(store().getOrCreateSessionForPane('pane-1')).toBe('pane-1');
    expect(store().sessions).toHaveLength(1);
  });

  it('removes a draft on empty text', () => {
    store().setDraft('s', 'x');
    store().setDraft('s', '');
    expect(store().drafts).toEqual({});
  });
});

describe('message records', () => {
  it.each([
    [
      'tool call',
      { toolCall: { toolUseId: 'tu1', name: 'read', input: '{"p":1}' }, kind: 'tool_call' as const },
      {
        tool_call_id: 'tu1',
        tool_name: 'read',
        tool_input_json: '{"p":1}',
        tool_result_json: null,
        kind: 'tool_call',
      },
    ],
    [
      'tool result without meta',
      { toolResult: { toolCallId: 'tu2', toolName: 'ls', isError: false }, role: 'tool' as const },
      { tool_call_id: 'tu2', tool_name: 'ls', tool_input_json: null, tool_result_json: '{}', kind: 'text' },
    ],
    [
      'plain text',
      { content: '' },
      { tool_call_id: null, tool_name: null, content: null, parent_message_id: null, kind: 'text' },
    ],
  ])('maps a %s', (_, fields, expected) => {
    const record = messageRecord(
      {
        id: 'm',
        sessionId: 's',
        role: 'assistant',
        content: 'c',
        status: 'complete',
        createdAt: 0,
        ...fields,
      },
      1000,
    );
    expect(record).toMatchObject({
      ...expected,
      created_at: '1970-01-01T00:00:00.000Z',
      updated_at: '1970-01-01T00:00:01.000Z',
    });
  });
});
