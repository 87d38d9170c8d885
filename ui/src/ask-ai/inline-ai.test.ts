import type { FitAddon } from '@xterm/addon-fit';
import type { Terminal } from '@xterm/xterm';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import type { ChatRequestMessage, ChatStreamEvent } from '../bindings';
import { useChatStore } from '../chat/chat-store';
import { useSettingsStore } from '../settings/settings-store';
import { TerminalRegistry } from '../terminal/terminal-registry';
import { FakeFitAddon, FakeTerminal } from '../terminal/test/fake-xterm';
import type { FakeBridge } from '../test/fakeBridge';
import { installFakeBridge } from '../test/installFake';
import {
  inlineAskSystemPrompt,
  noKeyText,
  useInlineAiStore,
  wrongProviderText,
  type AskTurn,
} from './inline-ai-store';
import { shellSafeText } from '../terminal/shell-text';
import { extractShellCommands } from './shell-commands';
import { buildTerminalContext } from './terminal-context';

let bridge: FakeBridge;
const ask = () => useInlineAiStore.getState();
const flush = () => new Promise((r) => setTimeout(r, 0));

function addTerminal(id: string, lines: string[], selection = '') {
  const terminal = new FakeTerminal();
  terminal.lines = lines;
  terminal.selection = selection;
  Object.assign(terminal.buffer.active, { baseY: 0, cursorY: lines.length, viewportY: 0 });
  TerminalRegistry.register(id, terminal as unknown as Terminal, new FakeFitAddon() as unknown as FitAddon);
  TerminalRegistry.updateCwd(id, '/home/u/proj');
  TerminalRegistry.setShell(id, 'bash');
}

beforeEach(() => {
  bridge = installFakeBridge()
    .answer('get_provider_key_status', true)
    .answer('cancel_chat_stream', null)
    .answer('write_session', null)
    .on('chat_stream', () => new Promise(() => {}));
  useChatStore.setState({ selectedModelId: 'claude-opus-4-7' });
  useSettingsStore.setState({ terminalAiEnabled: true });
  ask().close();
  addTerminal('s1', ['$ make', 'error: missing ;']);
});
afterEach(() => TerminalRegistry.unregister('s1'));

const send = (record: ChatStreamEvent, nth = -1) => {
  const calls = bridge.callsOf('chat_stream');
  const ref = calls.at(nth)!.onEvent as { __channel?: number };
  bridge.channels.find((c) => c.id === ref.__channel || c === (ref as unknown))!.send(record);
};

describe('extractShellCommands', () => {
  it.each([
    ['bash one line', '```bash\nls -la\n```', ['ls -la']],
    ['three lines', '```bash\na\nb\nc\n```', []],
    ['json', '```json\n{"a":1}\n```', []],
    ['untagged one line', 'x\n```\ngit status\n```', ['git status']],
    ['duplicates kept, blanks dropped', '```sh\n\n pwd \n```\n```Shell\npwd\n```', ['pwd', 'pwd']],
  ])('%s', (_, md, expected) => expect(extractShellCommands(md)).toEqual(expected));
});

describe('shellSafeText', () => {
  it.each([
    ['ls -la', 'ls -la'],
    ['a\tb', 'a b'],
    ['ls\rrm -rf ~', null],
    ['echo \u001b[A', null],
    ['x\u007f', null],
    ['x\u009b', null],
  ])('%j', (text, expected) => expect(shellSafeText(text)).toBe(expected));
});

describe('buildTerminalContext', () => {
  it('prefers the selection, else the output, else only folder and shell', () => {
    expect(buildTerminalContext('s1')).toBe(
      'Working directory: /home/u/proj\nShell: bash\n\nRecent terminal output:\n$ make\nerror: missing ;',
    );
    addTerminal('s2', ['out'], '  picked  ');
    expect(buildTerminalContext('s2')).toBe(
      'Working directory: /home/u/proj\nShell: bash\n\nSelected terminal text:\npicked',
    );
    expect(buildTerminalContext('none')).toBe('Working directory: (unknown)\nShell: (unknown)');
    TerminalRegistry.unregister('s2');
  });
});

describe('ask', () => {
  it('refuses a model of another provider and a missing key, sending nothing', async () => {
    ask().open('s1');
    useChatStore.setState({ selectedModelId: 'gpt-5' });
    await ask().ask('why?');
    expect(ask()).toMatchObject({ phase: 'error', error: wrongProviderText });
    useChatStore.setState({ selectedModelId: 'claude-opus-4-7' });
    bridge.answer('get_provider_key_status', false);
    await ask().ask('why?');
    expect(ask()).toMatchObject({ phase: 'error', error: noKeyText });
    expect(bridge.callsOf('chat_stream')).toEqual([]);
  });

  it('streams an answer, then sends a follow-up with the same context and every turn', async () => {
    ask().open('s1');
    void ask().ask('  what failed?  ');
    await flush();
    const first = bridge.callsOf('chat_stream')[0]!;
    expect(first.system).toBe(`${inlineAskSystemPrompt}\n\n${buildTerminalContext('s1')}`);
    expect(first.tools).toEqual([]);
    send({ type: 'Text', data: { delta: 'Run ' } });
    send({ type: 'Text', data: { delta: '`make`' } });
    expect(ask()).toMatchObject({ phase: 'streaming', streamingContent: 'Run `make`' });
    send({ type: 'Stop', data: { reason: 'end_turn' } });
    send({ type: 'Text', data: { delta: 'late' } });
    expect(ask()).toMatchObject({ phase: 'input', streamingContent: '' });
    expect(ask().turns.at(-1)).toEqual({ role: 'assistant', content: 'Run `make`' });

    // The block is kept even when the screen has changed since.
    (TerminalRegistry.getEntry('s1')!.terminal as unknown as FakeTerminal).lines = ['new'];
    void ask().ask('and then?');
    await flush();
    const second = bridge.callsOf('chat_stream')[1]!;
    expect(second.system).toBe(first.system);
    expect(second.messages).toEqual([
      { role: 'user', content: 'what failed?' },
      { role: 'assistant', content: 'Run `make`' },
      { role: 'user', content: 'and then?' },
    ]);
  });

  it.each([
    ['off, then on', [false, true]],
    ['on, then off', [true, false]],
  ])('sends the pane only while Terminal AI is on (%s)', async (_, switches) => {
    ask().open('s1');
    for (const [i, on] of switches.entries()) {
      useSettingsStore.setState({ terminalAiEnabled: on });
      void ask().ask(`q${i}`);
      await flush();
      const call = bridge.callsOf('chat_stream')[i]!;
      expect(call.system).toBe(
        on ? `${inlineAskSystemPrompt}\n\n${buildTerminalContext('s1')}` : inlineAskSystemPrompt,
      );
      expect(JSON.stringify(call)).toContain(on ? 'error: missing ;' : `q${i}`);
      if (!on) expect(JSON.stringify(call)).not.toMatch(/missing ;|\/home\/u\/proj|bash/);
      // The overlay says when the pane was left out.
      expect(ask().contextLeftOut).toBe(!on);
      send({ type: 'Text', data: { delta: 'ok' } }, i);
      send({ type: 'Stop', data: { reason: 'end_turn' } }, i);
    }
  });

  const cut = 'Chat stream failed: connection dropped while streaming from Anthropic.';
  it.each<[string, ChatStreamEvent[], AskTurn[], ChatRequestMessage[]]>([
    [
      'cut after some text: the answer is kept with the error and sent with its question',
      [
        { type: 'Text', data: { delta: 'Run `ma' } },
        { type: 'Error', data: { message: cut } },
      ],
      [
        { role: 'user', content: 'q' },
        { role: 'assistant', content: 'Run `ma', error: cut },
      ],
      [
        { role: 'user', content: 'q' },
        { role: 'assistant', content: 'Run `ma' },
      ],
    ],
    [
      'an error before any text: the question keeps the error and is left out',
      [{ type: 'Error', data: { message: 'HTTP 500' } }],
      [{ role: 'user', content: 'q', error: 'HTTP 500' }],
      [],
    ],
    [
      'an answer of blanks is never sent as an empty turn',
      [
        { type: 'Text', data: { delta: ' \n' } },
        { type: 'Stop', data: { reason: 'end_turn' } },
      ],
      [
        { role: 'user', content: 'q' },
        { role: 'assistant', content: ' \n' },
      ],
      [],
    ],
  ])('%s', async (_, records, turns, sent) => {
    ask().open('s1');
    void ask().ask('first');
    await flush();
    send({ type: 'Text', data: { delta: 'ok' } });
    send({ type: 'Stop', data: { reason: 'end_turn' } });
    void ask().ask('q');
    await flush();
    for (const r of records) send(r);
    expect(ask().turns.slice(2)).toEqual(turns);
    expect(ask().streamingContent).toBe('');
    void ask().ask('next');
    await flush();
    expect(bridge.callsOf('chat_stream').at(-1)!.messages).toEqual([
      { role: 'user', content: 'first' },
      { role: 'assistant', content: 'ok' },
      ...sent,
      { role: 'user', content: 'next' },
    ]);
    ask().close();
  });

  it('opening again cancels the running stream and drops its records', async () => {
    ask().open('s1');
    void ask().ask('old');
    await flush();
    const oldId = bridge.callsOf('chat_stream')[0]!.streamId;
    ask().open('s1');
    expect(bridge.callsOf('cancel_chat_stream')).toEqual([{ streamId: oldId }]);
    send({ type: 'Text', data: { delta: 'stale' } }, 0);
    send({ type: 'Stop', data: { reason: 'end_turn' } }, 0);
    expect(ask()).toMatchObject({ turns: [], streamingContent: '', phase: 'input' });
  });

  it('close cancels the stream once', async () => {
    ask().open('s1');
    void ask().ask('q');
    await flush();
    ask().close();
    ask().close();
    expect(bridge.callsOf('cancel_chat_stream')).toHaveLength(1);
  });
});

describe('insertCommand', () => {
  it('replaces the line without Enter and closes; refuses control characters', async () => {
    ask().open('s1');
    await ask().insertCommand('ls\rrm -rf ~');
    expect(bridge.callsOf('write_session')).toEqual([]);
    expect(ask().isOpen).toBe(true);
    await ask().insertCommand('git\tstatus');
    const bytes = bridge.callsOf('write_session')[0]!.data as number[];
    expect(new TextDecoder().decode(new Uint8Array(bytes))).toBe('git status');
    expect(ask().isOpen).toBe(false);
  });
});
