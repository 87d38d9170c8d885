// A page with one terminal pane, for tests and benchmarks in Chromium
// against a real quorvane-host. ?workspace=ID&cwd=DIR choose the session.
// window.__pane lets the driver read the screen and the calls made.
// &completion=1 adds the completion popup and ghost text; &ai=1 the AI command
// overlay and inline Ask AI, which read the settings and key bindings that
// window.__pane.loadAi loads from the host.
import { createRoot } from 'react-dom/client';
import { AiCommandMount } from '../../src/ai-command/AiCommandMount';
import { AskAiMount } from '../../src/ask-ai/AskAiMount';
import { useChatStore } from '../../src/chat/chat-store';
import { useKeybindingsStore } from '../../src/keybindings/keybindings-store';
import { useSettingsStore } from '../../src/settings/settings-store';
import { installBridge, type Bridge } from '../../src/bridge';
import { CompletionMount } from '../../src/completion/CompletionMount';
import './pane.css';
import { PaneErrorBoundary } from '../../src/terminal/PaneErrorBoundary';
import { TerminalView } from '../../src/terminal/TerminalView';
import { terminalModeTrackers } from '../../src/terminal/terminal-mode-tracker';
import { TerminalRegistry } from '../../src/terminal/terminal-registry';

interface Call {
  command: string;
  args: Record<string, unknown>;
  ok?: unknown;
  err?: unknown;
}

const calls: Call[] = [];
const shell = window.__QUORVANE__;
if (shell === undefined) throw new Error('no bridge on the page');

// The opener has no host behind it: its calls are recorded and answered here.
const recorded: Bridge = {
  Channel: shell.Channel,
  listen: shell.listen,
  async invoke(command, args) {
    const call: Call = {
      command,
      args: command === 'create_session' ? { ...args, onEvent: '(channel)' } : args,
    };
    calls.push(call);
    if (command.startsWith('plugin:opener|')) return null;
    try {
      call.ok = await shell.invoke(command, args);
      return call.ok;
    } catch (error) {
      call.err = error;
      throw error;
    }
  },
};
installBridge(recorded);

let sessionId: string | null = null;
const params = new URLSearchParams(location.search);
const withAi = params.get('ai') === '1';

declare global {
  interface Window {
    __pane: unknown;
  }
}

window.__pane = {
  calls,
  /** Loads the settings and key bindings from the host and picks the chat model. */
  loadAi: async (model: string) => {
    await Promise.all([useSettingsStore.getState().load(), useKeybindingsStore.getState().load()]);
    useChatStore.getState().setSelectedModelId(model);
  },
  setTerminalAiEnabled: (on: boolean) => useSettingsStore.getState().setTerminalAiEnabled(on),
  sessionId: () => {
    const created = calls.find((c) => c.command === 'create_session' && typeof c.ok === 'string');
    sessionId = (created?.ok as string | undefined) ?? null;
    return sessionId;
  },
  terminal: () => (sessionId === null ? null : (TerminalRegistry.getEntry(sessionId)?.terminal ?? null)),
  /** Whether the pane takes the shell to be running a command (its keys then go to that command). */
  commandRunning: () =>
    sessionId !== null && (terminalModeTrackers.get(sessionId)?.keysGoToProgram() ?? false),
  /** The whole buffer, one line per row, trailing blanks removed. */
  text: () => {
    const terminal = sessionId === null ? null : TerminalRegistry.getEntry(sessionId)?.terminal;
    if (!terminal) return '';
    const buffer = terminal.buffer.active;
    const lines: string[] = [];
    for (let y = 0; y < buffer.length; y++) lines.push(buffer.getLine(y)?.translateToString(true) ?? '');
    return lines.join('\n');
  },
};

const root = document.getElementById('root');
if (root === null) throw new Error('no #root');
createRoot(root).render(
  <PaneErrorBoundary>
    <TerminalView
      workspaceId={params.get('workspace') ?? 'w1'}
      paneId="pane-1"
      cwd={params.get('cwd')}
      presetId={null}
      isVisible
    />
    {params.get('completion') === '1' && <CompletionMount />}
    {withAi && <AiCommandMount />}
    {withAi && <AskAiMount />}
  </PaneErrorBoundary>,
);
