import { act, render, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { beforeEach, describe, expect, it } from 'vitest';
import { useChatStore } from '../chat/chat-store';
import { settingsDefaults, useSettingsStore } from '../settings/settings-store';
import type { FakeBridge } from '../test/fakeBridge';
import { installFakeBridge } from '../test/installFake';
import { argsFromText, codexBadge, envFromText, keyProblem } from './ai-rules';
import { AiSettingsPane } from './AiSettingsPane';
import { orderedChoices } from './ShellIntegrationSnippetDialog';

let bridge: FakeBridge;
let keys: Record<string, boolean>;

beforeEach(() => {
  keys = {};
  bridge = installFakeBridge()
    .on('get_provider_key_status', ({ providerId }) => keys[providerId as string] ?? false)
    .on('set_provider_key', ({ providerId }) => {
      keys[providerId as string] = true;
      return null;
    })
    .on('delete_provider_key', ({ providerId }) => {
      keys[providerId as string] = false;
      return null;
    })
    .answer('get_codex_oauth_status', { connected: false, expired: false, can_refresh: false })
    .answer('mcp_list_servers', [])
    .answer('detect_shell', '/usr/bin/zsh')
    .answer('set_terminal_ai_provider', null)
    .answer('set_terminal_ai_model', null)
    .answer('set_terminal_ai_privacy_acknowledged', null);
  useSettingsStore.setState({ ...settingsDefaults, loaded: true });
  useChatStore.setState({ hasAnthropicKey: false });
});

const section = (title: string) =>
  screen.getByRole('heading', { name: title }).closest('section') as HTMLElement;

describe('key checks', () => {
  it.each([
    ['', 'Enter an API key before saving.'],
    ['a'.repeat(10241), 'API key is too large.'],
    ['a'.repeat(10240), null],
    ['é'.repeat(5121), 'API key is too large.'],
    ['sk-ant-abc\n', 'API key cannot contain line breaks.'],
    ['sk-ant-é\r', 'API key cannot contain line breaks.'],
    ['sk-ant-é', 'API key must contain ASCII characters only.'],
    ['sk-ant-api03-xyz', null],
  ])('%#: %j', (key, problem) => expect(keyProblem(key)).toBe(problem));
});

describe('the Anthropic key', () => {
  it('a saved key leaves the field, turns the badge and offers update and delete; Terminal AI says whether there is one', async () => {
    render(<AiSettingsPane mcpEnabled={false} />);
    const s = section('Anthropic provider key');
    const note = screen.getByTestId('terminal-ai-anthropic-shared-key-note');
    expect(await within(s).findByText('not configured')).toBeInTheDocument();
    expect(note).toHaveTextContent('No Anthropic key is configured. Add one above.');
    const field = within(s).getByLabelText('API key');
    expect(within(s).getByRole('button', { name: 'Delete' })).toBeDisabled();
    await userEvent.type(field, 'sk-ant-secret');
    await userEvent.click(within(s).getByRole('button', { name: 'Save key' }));
    expect(await within(s).findByText('Anthropic key saved to the OS keychain.')).toBeInTheDocument();
    expect(field).toHaveValue('');
    expect(field).toHaveAttribute('placeholder', '\u2022'.repeat(20));
    expect(within(s).getByText('configured ✓')).toBeInTheDocument();
    expect(within(s).getByRole('button', { name: 'Update key' })).toBeDisabled();
    expect(useChatStore.getState().hasAnthropicKey).toBe(true);
    expect(bridge.callsOf('set_provider_key')).toEqual([{ providerId: 'anthropic', key: 'sk-ant-secret' }]);
    await waitFor(() => expect(note).toHaveTextContent('Using your Anthropic key (configured above).'));

    await userEvent.click(within(s).getByRole('button', { name: 'Delete' }));
    expect(await within(s).findByText('Anthropic key removed from the OS keychain.')).toBeInTheDocument();
    expect(within(s).getByText('not configured')).toBeInTheDocument();
    expect(useChatStore.getState().hasAnthropicKey).toBe(false);
    await waitFor(() => expect(note).toHaveTextContent('No Anthropic key is configured.'));
  });

  it('a key stored after the start is told by the badge and the Terminal AI note alike once the pane opens', async () => {
    keys.anthropic = true;
    render(<AiSettingsPane mcpEnabled={false} />);
    expect(await within(section('Anthropic provider key')).findByText('configured ✓')).toBeInTheDocument();
    await waitFor(() =>
      expect(screen.getByTestId('terminal-ai-anthropic-shared-key-note')).toHaveTextContent(
        'Using your Anthropic key (configured above).',
      ),
    );
  });

  it('a status check that throws ends "Checking…" and says why', async () => {
    bridge.on('get_provider_key_status', () => {
      throw new Error('bridge gone');
    });
    render(<AiSettingsPane mcpEnabled={false} />);
    const s = section('Anthropic provider key');
    expect(await within(s).findByText('not configured')).toBeInTheDocument();
    expect(within(s).queryByText('Checking…')).toBeNull();
    expect(within(s).getByRole('alert')).toHaveTextContent('bridge gone');
  });

  it('a key that fails its check or its save stays in the field with the reason', async () => {
    bridge.fail('set_provider_key', 'Secret Service is locked');
    render(<AiSettingsPane mcpEnabled={false} />);
    const s = section('Anthropic provider key');
    const field = within(s).getByLabelText('API key');
    await userEvent.type(field, 'sk-ant-é');
    await userEvent.click(within(s).getByRole('button', { name: 'Save key' }));
    expect(within(s).getByRole('alert')).toHaveTextContent('API key must contain ASCII characters only.');
    expect(bridge.callsOf('set_provider_key')).toEqual([]);
    await userEvent.clear(field);
    await userEvent.type(field, 'sk-ant-ok');
    await userEvent.click(within(s).getByRole('button', { name: 'Save key' }));
    expect(await within(s).findByRole('alert')).toHaveTextContent('Secret Service is locked');
    expect(field).toHaveValue('sk-ant-ok');
  });
});

describe('the Codex connection', () => {
  it.each([
    [{ connected: true, expired: false, can_refresh: false }, 'connected ✓'],
    [{ connected: true, expired: true, can_refresh: true }, 'refreshable'],
    [{ connected: true, expired: true, can_refresh: false }, 'not connected'],
    [{ connected: false, expired: false, can_refresh: false }, 'not connected'],
  ])('%j reads %s', (status, badge) => expect(codexBadge(status)).toBe(badge));

  it('connects through the browser and follows a completed sign-in without reopening', async () => {
    bridge
      .answer('start_codex_oauth', {
        authorization_url: 'https://auth.example/authorize?state=codex_1',
        state: 'codex_1',
      })
      .answer('plugin:opener|open_url', null);
    render(<AiSettingsPane mcpEnabled={false} />);
    const s = section('Codex subscription');
    expect(await within(s).findByText('not connected')).toBeInTheDocument();
    expect(within(s).getByTestId('codex-disconnect')).toBeDisabled();
    await userEvent.click(within(s).getByTestId('codex-connect'));
    expect(
      await within(s).findByText('Browser opened. Complete the Codex sign-in, then return here.'),
    ).toBeInTheDocument();
    expect(bridge.callsOf('plugin:opener|open_url')).toEqual([
      { url: 'https://auth.example/authorize?state=codex_1' },
    ]);

    bridge.answer('get_codex_oauth_status', { connected: true, expired: true, can_refresh: true });
    act(() => void window.dispatchEvent(new Event('codex-oauth:completed')));
    expect(await within(s).findByText('refreshable')).toBeInTheDocument();
    expect(within(s).getByTestId('codex-connect')).toHaveTextContent('Reconnect Codex');

    bridge.on('delete_codex_oauth_tokens', () => {
      bridge.answer('get_codex_oauth_status', { connected: false, expired: false, can_refresh: false });
      return null;
    });
    await userEvent.click(within(s).getByTestId('codex-disconnect'));
    expect(await within(s).findByText('Codex connection removed.')).toBeInTheDocument();
    expect(within(s).getByText('not connected')).toBeInTheDocument();
  });
});

describe('Terminal AI', () => {
  const model = () => useSettingsStore.getState().terminalAiModel;

  it('a provider brings its model: codex its first model, anthropic back from codex, openai-compatible keeps it', async () => {
    render(<AiSettingsPane mcpEnabled={false} />);
    const provider = screen.getByTestId('terminal-ai-provider');
    // The stored model is outside the list: it shows as its own entry, not as the first one.
    expect(model()).toBe('claude-haiku-4-5-20251001');
    expect(screen.getByTestId('terminal-ai-model')).toHaveValue('claude-haiku-4-5-20251001');
    expect(
      within(screen.getByTestId('terminal-ai-model'))
        .getAllByRole('option')
        .map((o) => o.textContent),
    ).toEqual(['Claude Sonnet 4.6', 'Claude Opus 4.1', 'claude-haiku-4-5-20251001']);
    await userEvent.selectOptions(provider, 'codex');
    await waitFor(() => expect(model()).toBe('gpt-5.3-codex-spark'));
    expect(screen.getByTestId('terminal-ai-model')).toHaveValue('gpt-5.3-codex-spark');
    expect(screen.getByTestId('terminal-ai-codex-oauth-note')).toBeInTheDocument();
    await userEvent.selectOptions(provider, 'anthropic');
    await waitFor(() => expect(model()).toBe('claude-sonnet-4-6'));
    await userEvent.selectOptions(provider, 'openai_compat');
    await waitFor(() => expect(useSettingsStore.getState().terminalAiProvider).toBe('openai_compat'));
    expect(model()).toBe('claude-sonnet-4-6');
    expect(screen.getByTestId('terminal-ai-model')).toHaveValue('claude-sonnet-4-6');
  });

  it('an OpenAI-compatible key the native side refuses stays in the field with the reason', async () => {
    useSettingsStore.setState({ terminalAiProvider: 'openai_compat' });
    bridge.fail('set_provider_key', 'API key cannot contain line breaks');
    render(<AiSettingsPane mcpEnabled={false} />);
    const field = screen.getByTestId('terminal-ai-openai-key');
    expect(field).toHaveAttribute('placeholder', 'Enter API key');
    await userEvent.type(field, 'sk-local');
    await userEvent.click(within(section('Terminal AI')).getByRole('button', { name: 'Save key' }));
    expect(await within(section('Terminal AI')).findByRole('alert')).toHaveTextContent(
      'API key cannot contain line breaks',
    );
    expect(field).toHaveValue('sk-local');
  });

  it('the privacy notice goes with "Got it"', async () => {
    render(<AiSettingsPane mcpEnabled={false} />);
    await userEvent.click(screen.getByTestId('terminal-ai-privacy-acknowledge'));
    expect(screen.queryByTestId('terminal-ai-privacy-banner')).toBeNull();
    expect(bridge.callsOf('set_terminal_ai_privacy_acknowledged')).toEqual([{ acknowledged: true }]);
  });

  it('the completion source of the AI model is off while completion is off', () => {
    useSettingsStore.setState({ terminalCompleterEnabled: false });
    render(<AiSettingsPane mcpEnabled={false} />);
    expect(screen.getByTestId('terminal-completer-llm-source-toggle')).toBeDisabled();
  });
});

describe('MCP servers', () => {
  it.each([
    ['A=b=c\n=x\n B = y \nNOVALUE', { A: 'b=c', B: 'y', NOVALUE: '' }],
    ['', {}],
  ])('variables from %j', (text, env) => expect(envFromText(text)).toEqual(env));

  it('splits the arguments at spaces, dropping empty pieces', () =>
    expect(argsFromText(' -y  @scope/server  /tmp ')).toEqual(['-y', '@scope/server', '/tmp']));

  it('refuses a blank command, saves and starts a server, and lists it', async () => {
    const servers: unknown[] = [];
    bridge
      .on('mcp_list_servers', () => servers)
      .on('mcp_save_server', () => null)
      .on('mcp_start_server', ({ config }) => {
        const c = config as Record<string, unknown>;
        servers.push({
          ...c,
          status: 'running',
          pid: 1,
          last_error: null,
          stderr_line_count: 0,
          stderr_preview: [],
          updated_at: '',
        });
        return servers[0];
      })
      .answer('mcp_list_tools', []);
    render(<AiSettingsPane mcpEnabled />);
    const s = section('MCP servers');
    expect(await within(s).findByText('No MCP servers registered yet.')).toBeInTheDocument();
    await userEvent.type(within(s).getByLabelText('Server name'), 'files');
    await userEvent.type(within(s).getByLabelText('Command'), '   ');
    await userEvent.click(within(s).getByRole('button', { name: 'Add MCP server' }));
    expect(within(s).getByRole('alert')).toHaveTextContent('Enter a command before saving the MCP server.');
    expect(bridge.callsOf('mcp_save_server')).toEqual([]);

    await userEvent.clear(within(s).getByLabelText('Command'));
    await userEvent.type(within(s).getByLabelText('Command'), 'npx');
    await userEvent.type(within(s).getByLabelText('Args (space-separated)'), '-y server');
    await userEvent.click(within(s).getByRole('button', { name: 'Add MCP server' }));
    expect(await within(s).findByText('MCP server saved.')).toBeInTheDocument();
    expect(bridge.callsOf('mcp_save_server')[0]).toEqual({
      config: expect.objectContaining({
        name: 'files',
        command: 'npx',
        args: ['-y', 'server'],
        enabled: true,
      }),
    });
    expect(within(s).getByText('1/1 running')).toBeInTheDocument();
    expect(within(s).getByRole('button', { name: 'Stop' })).toBeInTheDocument();
    expect(within(s).getByLabelText('Server name')).toHaveValue('');
  });
});

describe('the shell-integration snippets', () => {
  it.each([
    ['/usr/bin/zsh', ['zsh', 'bash', 'powershell']],
    ['/bin/bash', ['bash', 'zsh', 'powershell']],
    ['/usr/bin/fish', ['bash', 'zsh', 'powershell']],
    [null, ['bash', 'zsh', 'powershell']],
  ])('with %s the choices are %j', (shell, ids) =>
    expect(orderedChoices(shell).map((c) => c.id)).toEqual(ids),
  );

  it("opens on the user's shell, reads its snippet from the resources, and says when one cannot be read", async () => {
    bridge
      .on('plugin:path|resolve_directory', ({ path }) => `/opt/quorvane/resources/${String(path)}`)
      .on('plugin:fs|read_text_file', ({ path }) => {
        if (String(path).endsWith('powershell.ps1')) throw new Error('no such file');
        return `snippet of ${String(path)}`;
      });
    render(<AiSettingsPane mcpEnabled={false} />);
    await userEvent.click(screen.getByTestId('terminal-ai-show-snippet'));
    const dialog = screen.getByTestId('shell-integration-modal');
    await waitFor(() =>
      expect(within(dialog).getByTestId('shell-integration-snippet')).toHaveTextContent(
        'snippet of /opt/quorvane/resources/shell-integration/zsh.sh',
      ),
    );
    expect(within(dialog).getByTestId('shell-integration-tab-zsh')).toHaveAttribute('aria-pressed', 'true');
    await userEvent.click(within(dialog).getByTestId('shell-integration-tab-powershell'));
    await waitFor(() =>
      expect(within(dialog).getByTestId('shell-integration-snippet')).toHaveTextContent(
        '# Failed to load snippet: no such file',
      ),
    );
  });
});
