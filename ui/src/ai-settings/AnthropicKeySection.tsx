// The Anthropic key: written to the credential store, never read back; the
// section only learns whether one is stored. A key that fails to save stays
// in the field, so the user does not have to paste it again.
import { useEffect, useState } from 'react';
import { commandBindings } from '../bridge';
import { useChatStore } from '../chat/chat-store';
import { Badge, buttonClass, fieldClass, primaryButtonClass } from '../settings/controls';
import { useSettingsStore } from '../settings/settings-store';
import { keyProblem } from './ai-rules';
import { failureText } from '../notifications/failure-text';
import { MessageBoxes, Section, useMessages } from './section';

export function AnthropicKeySection() {
  const [stored, setStored] = useState<boolean | null>(null);
  const [key, setKey] = useState('');
  const [busy, setBusy] = useState<'saving' | 'deleting' | null>(null);
  const { messages, clear, fail, succeed } = useMessages();

  useEffect(() => {
    let live = true;
    commandBindings.getProviderKeyStatus('anthropic').then(
      (answer) => {
        if (!live) return;
        if (answer.status === 'ok') setStored(answer.data);
        else {
          setStored(false);
          fail(answer.error);
        }
      },
      (e: unknown) => {
        if (!live) return;
        // The badge leaves "Checking…" whichever way the check failed.
        setStored(false);
        fail(failureText(e));
      },
    );
    return () => {
      live = false;
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  const done = (configured: boolean, text: string) => {
    setKey('');
    setStored(configured);
    useChatStore.getState().setHasAnthropicKey(configured);
    succeed(text);
    void useSettingsStore.getState().refreshTerminalAiKeyStatus();
  };

  const save = async () => {
    clear();
    const problem = keyProblem(key);
    if (problem !== null) return fail(problem);
    setBusy('saving');
    try {
      const answer = await commandBindings.setProviderKey('anthropic', key);
      if (answer.status === 'ok') done(true, 'Anthropic key saved to the OS keychain.');
      else fail(answer.error);
    } catch (e) {
      fail(failureText(e));
    } finally {
      setBusy(null);
    }
  };

  const remove = async () => {
    clear();
    setBusy('deleting');
    try {
      const answer = await commandBindings.deleteProviderKey('anthropic');
      if (answer.status === 'ok') done(false, 'Anthropic key removed from the OS keychain.');
      else fail(answer.error);
    } catch (e) {
      fail(failureText(e));
    } finally {
      setBusy(null);
    }
  };

  return (
    <Section
      title="Anthropic provider key"
      text="Stored in the OS keychain under the Quorvane service. The app only reads back whether a key exists, never the key value."
      badge={
        <Badge tone={stored === true ? 'success' : 'muted'}>
          {stored === null ? 'Checking…' : stored ? 'configured ✓' : 'not configured'}
        </Badge>
      }
    >
      <label htmlFor="anthropic-key" className="text-xs font-medium">
        API key
      </label>
      <input
        id="anthropic-key"
        type="password"
        autoComplete="off"
        spellCheck={false}
        className={`${fieldClass} w-full font-mono`}
        placeholder={stored === true ? '\u2022'.repeat(20) : 'sk-ant-…'}
        value={key}
        onChange={(e) => setKey(e.target.value)}
      />
      <p className="text-xs text-[var(--muted-foreground)]">
        The field is write-only. After saving, the input is cleared and only the configured status is shown.
      </p>
      <div className="flex gap-2">
        <button
          type="button"
          className={primaryButtonClass}
          disabled={busy !== null || key === ''}
          onClick={() => void save()}
        >
          {busy === 'saving' ? 'Saving…' : stored === true ? 'Update key' : 'Save key'}
        </button>
        <button
          type="button"
          className={buttonClass}
          disabled={busy !== null || stored !== true}
          onClick={() => void remove()}
        >
          {busy === 'deleting' ? 'Deleting…' : 'Delete'}
        </button>
      </div>
      <MessageBoxes messages={messages} />
    </Section>
  );
}
