// Terminal AI: the privacy notice, the switches, the provider with the
// model that goes with it, and the OpenAI-compatible address and key. The
// typed model and address are stored when their field is left: a half-typed
// address would be refused at every key.
import { useEffect, useState } from 'react';
import { commandBindings } from '../bridge';
import { buttonClass, ErrorBox, fieldClass, useFieldText } from '../settings/controls';
import { SettingFailure } from '../settings/setting-failures';
import { useSettingsStore, type TerminalAiProvider } from '../settings/settings-store';
import { anthropicTerminalModels, codexModels, modelForProvider } from './ai-rules';
import { failureText } from '../notifications/failure-text';
import { Section } from './section';

const providers: { value: TerminalAiProvider; label: string }[] = [
  { value: 'anthropic', label: 'Anthropic' },
  { value: 'openai_compat', label: 'OpenAI-compatible' },
  { value: 'codex', label: 'Codex subscription' },
];

/** Picks the provider and, by its rule, the model that goes with it. */
export async function chooseTerminalAiProvider(provider: TerminalAiProvider): Promise<void> {
  const store = useSettingsStore.getState();
  const before = store.terminalAiModel;
  await store.setTerminalAiProvider(provider);
  const model = modelForProvider(provider, before);
  if (model !== null) await useSettingsStore.getState().setTerminalAiModel(model);
}

function OpenAiCompatFields() {
  const baseUrl = useSettingsStore((s) => s.terminalAiBaseUrl);
  const [url, setUrl] = useFieldText(baseUrl ?? '');
  const [stored, setStored] = useState(false);
  const [key, setKey] = useState('');
  const [error, setError] = useState<string | null>(null);

  const readStored = async () => {
    const answer = await commandBindings.getProviderKeyStatus('openai_compat').catch(() => null);
    setStored(answer?.status === 'ok' && answer.data);
  };
  useEffect(() => {
    // The state changes when the answer arrives, not in this step.
    // eslint-disable-next-line react-hooks/set-state-in-effect
    void readStored();
  }, []);

  // A key the native side refuses stays in the field, with the reason.
  const saveKey = async () => {
    if (key === '') return;
    setError(null);
    try {
      const answer = await commandBindings.setProviderKey('openai_compat', key);
      if (answer.status === 'error') return setError(answer.error);
      setKey('');
      await readStored();
      void useSettingsStore.getState().refreshTerminalAiKeyStatus();
    } catch (e) {
      setError(failureText(e));
    }
  };

  return (
    <>
      <label htmlFor="terminal-ai-base-url" className="text-xs font-medium">
        Base URL
      </label>
      <input
        id="terminal-ai-base-url"
        data-testid="terminal-ai-base-url"
        className={`${fieldClass} w-full font-mono`}
        placeholder="http://localhost:11434/v1"
        value={url}
        onChange={(e) => setUrl(e.target.value)}
        onBlur={() => {
          const next = url.trim() === '' ? null : url.trim();
          if (next !== baseUrl) void useSettingsStore.getState().setTerminalAiBaseUrl(next);
        }}
      />
      <SettingFailure keys={['terminal_ai_base_url']} />
      <label htmlFor="terminal-ai-openai-key" className="text-xs font-medium">
        API key {stored && <small className="text-[var(--muted-foreground)] italic">(stored)</small>}
      </label>
      <div className="flex gap-2">
        <input
          id="terminal-ai-openai-key"
          data-testid="terminal-ai-openai-key"
          type="password"
          autoComplete="off"
          className={`${fieldClass} min-w-0 flex-1 font-mono`}
          placeholder={stored ? 'Leave blank to keep stored key' : 'Enter API key'}
          value={key}
          onChange={(e) => setKey(e.target.value)}
        />
        <button type="button" className={buttonClass} onClick={() => void saveKey()}>
          Save key
        </button>
      </div>
      {error !== null && <ErrorBox>{error}</ErrorBox>}
    </>
  );
}

function ModelField({ provider }: { provider: TerminalAiProvider }) {
  const model = useSettingsStore((s) => s.terminalAiModel);
  const [typed, setTyped] = useFieldText(model);
  const set = (m: string) => void useSettingsStore.getState().setTerminalAiModel(m);
  if (provider === 'openai_compat')
    return (
      <input
        id="terminal-ai-model"
        data-testid="terminal-ai-model"
        className={`${fieldClass} w-full font-mono`}
        placeholder="llama3.2"
        value={typed}
        onChange={(e) => setTyped(e.target.value)}
        onBlur={() => {
          if (typed !== model) set(typed);
        }}
      />
    );
  const listed = provider === 'codex' ? codexModels() : anthropicTerminalModels;
  // The stored model is the one requests go to: one outside the list is shown as an entry of its own.
  const rows =
    model === '' || listed.some((r) => r.id === model) ? listed : [...listed, { id: model, label: model }];
  const shown = model === '' ? (rows[0]?.id ?? '') : model;
  return (
    <select
      id="terminal-ai-model"
      data-testid="terminal-ai-model"
      className={`${fieldClass} w-full`}
      value={shown}
      onChange={(e) => set(e.target.value)}
    >
      {rows.map((r) => (
        <option key={r.id} value={r.id}>
          {r.label}
        </option>
      ))}
    </select>
  );
}

export function TerminalAiSection({ onShowSnippet }: { onShowSnippet(): void }) {
  const acknowledged = useSettingsStore((s) => s.terminalAiPrivacyAcknowledged);
  const enabled = useSettingsStore((s) => s.terminalAiEnabled);
  const autoTrigger = useSettingsStore((s) => s.terminalAiAutoTrigger);
  const provider = useSettingsStore((s) => s.terminalAiProvider);
  const keyConfigured = useSettingsStore((s) => s.terminalAiKeyConfigured);
  const store = useSettingsStore.getState;
  // Read when the pane opens, as the key badge above is: a key store that
  // was locked at start, or a key stored since, would leave it stale.
  useEffect(() => {
    void useSettingsStore.getState().refreshTerminalAiKeyStatus();
  }, []);
  return (
    <Section
      testId="settings-terminal-ai"
      title="Terminal AI"
      text="Natural-language → shell command completion in the terminal. Press Ctrl+Space at a shell prompt to open the overlay."
    >
      {!acknowledged && (
        <div
          role="region"
          aria-label="Privacy notice"
          data-testid="terminal-ai-privacy-banner"
          className="rounded border border-[var(--warning)] p-2 text-xs"
        >
          <p>
            <strong>Heads up:</strong> when Terminal AI is enabled, the last 20 lines of terminal output
            (capped at 4 KB) are sent to your configured provider along with your prompt. ANSI/OSC sequences
            are stripped first. Provider keys never leave your machine — only the request body does. Ask AI
            (inline) sends the last 40 lines (capped at 6000 bytes) with your question.
          </p>
          <button
            type="button"
            data-testid="terminal-ai-privacy-acknowledge"
            className={`${buttonClass} mt-2`}
            onClick={() => void store().setTerminalAiPrivacyAcknowledged(true)}
          >
            Got it
          </button>
        </div>
      )}
      <label className="flex items-center gap-2">
        <input
          type="checkbox"
          data-testid="terminal-ai-enabled-toggle"
          checked={enabled}
          onChange={(e) => void store().setTerminalAiEnabled(e.target.checked)}
        />
        Enable terminal AI completion
      </label>
      <label className={`flex items-center gap-2 ${enabled ? '' : 'opacity-50'}`}>
        <input
          type="checkbox"
          data-testid="terminal-ai-auto-trigger-toggle"
          checked={autoTrigger}
          disabled={!enabled}
          onChange={(e) => void store().setTerminalAiAutoTrigger(e.target.checked)}
        />
        Auto-trigger after 300 ms pause (requires shell integration)
      </label>
      <div>
        <button
          type="button"
          data-testid="terminal-ai-show-snippet"
          className={buttonClass}
          onClick={onShowSnippet}
        >
          Show install snippet
        </button>
      </div>
      <label htmlFor="terminal-ai-provider" className="text-xs font-medium">
        Provider
      </label>
      <select
        id="terminal-ai-provider"
        data-testid="terminal-ai-provider"
        className={`${fieldClass} w-full`}
        value={provider}
        onChange={(e) => void chooseTerminalAiProvider(e.target.value as TerminalAiProvider)}
      >
        {providers.map((p) => (
          <option key={p.value} value={p.value}>
            {p.label}
          </option>
        ))}
      </select>
      <label htmlFor="terminal-ai-model" className="text-xs font-medium">
        Model
      </label>
      <ModelField provider={provider} />
      <SettingFailure keys={['terminal_ai_model', 'terminal_ai_provider']} />
      {provider === 'openai_compat' && <OpenAiCompatFields />}
      {provider === 'codex' && (
        <p data-testid="terminal-ai-codex-oauth-note" className="text-xs text-[var(--muted-foreground)]">
          Using your Codex subscription OAuth connection. Use &quot;Connect Codex&quot; above if this device
          is not connected yet.
        </p>
      )}
      {provider === 'anthropic' && (
        <p
          data-testid="terminal-ai-anthropic-shared-key-note"
          className="text-xs text-[var(--muted-foreground)]"
        >
          {keyConfigured
            ? 'Using your Anthropic key (configured above).'
            : 'No Anthropic key is configured. Add one above.'}
        </p>
      )}
    </Section>
  );
}
