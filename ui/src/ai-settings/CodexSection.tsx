// The Codex subscription: the browser sign-in starts here; the redirect
// comes back to the loopback server and the main window completes it, then
// tells this section through "codex-oauth:completed".
import { useCallback, useEffect, useState } from 'react';
import { commandBindings, invoke, type CodexOAuthStatus } from '../bridge';
import { Badge, buttonClass, primaryButtonClass } from '../settings/controls';
import { useSettingsStore } from '../settings/settings-store';
import { codexBadge } from './ai-rules';
import { failureText } from '../notifications/failure-text';
import { MessageBoxes, Section, useMessages } from './section';

const notConnected: CodexOAuthStatus = { connected: false, expired: false, can_refresh: false };

export function CodexSection() {
  const [status, setStatus] = useState<CodexOAuthStatus>(notConnected);
  const [busy, setBusy] = useState<'opening' | 'disconnecting' | null>(null);
  const { messages, clear, fail, succeed } = useMessages();

  // Error answers leave the status as it was.
  const read = useCallback(async () => {
    try {
      const answer = await commandBindings.getCodexOauthStatus();
      if (answer.status === 'ok') setStatus(answer.data);
    } catch {
      // the last known status stays
    }
  }, []);

  useEffect(() => {
    // The state changes when the answer arrives, not in this step.
    // eslint-disable-next-line react-hooks/set-state-in-effect
    void read();
    const onCompleted = () => void read();
    window.addEventListener('codex-oauth:completed', onCompleted);
    return () => window.removeEventListener('codex-oauth:completed', onCompleted);
  }, [read]);

  const connect = async () => {
    clear();
    setBusy('opening');
    try {
      const answer = await commandBindings.startCodexOauth();
      if (answer.status === 'error') return fail(answer.error);
      succeed('Browser opened. Complete the Codex sign-in, then return here.');
      await invoke('plugin:opener|open_url', { url: answer.data.authorization_url });
    } catch (e) {
      fail(failureText(e));
    } finally {
      setBusy(null);
    }
  };

  const disconnect = async () => {
    clear();
    setBusy('disconnecting');
    try {
      const answer = await commandBindings.deleteCodexOauthTokens();
      if (answer.status === 'error') return fail(answer.error);
      await read();
      void useSettingsStore.getState().refreshTerminalAiKeyStatus();
      succeed('Codex connection removed.');
    } catch (e) {
      fail(failureText(e));
    } finally {
      setBusy(null);
    }
  };

  const badge = codexBadge(status);
  return (
    <Section
      title="Codex subscription"
      text="Connect with OpenAI/ChatGPT OAuth to use Codex without an API key."
      badge={
        <Badge tone={badge === 'connected ✓' ? 'success' : badge === 'refreshable' ? 'warning' : 'muted'}>
          {badge}
        </Badge>
      }
    >
      <div className="flex gap-2">
        <button
          type="button"
          data-testid="codex-connect"
          className={primaryButtonClass}
          disabled={busy !== null}
          onClick={() => void connect()}
        >
          {busy === 'opening' ? 'Opening…' : status.connected ? 'Reconnect Codex' : 'Connect Codex'}
        </button>
        <button
          type="button"
          data-testid="codex-disconnect"
          className={buttonClass}
          disabled={busy !== null || !status.connected}
          onClick={() => void disconnect()}
        >
          Disconnect
        </button>
      </div>
      <MessageBoxes messages={messages} />
    </Section>
  );
}
