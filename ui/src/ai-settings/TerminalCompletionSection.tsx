import { useSettingsStore } from '../settings/settings-store';
import { Section } from './section';

export function TerminalCompletionSection() {
  const enabled = useSettingsStore((s) => s.terminalCompleterEnabled);
  const llm = useSettingsStore((s) => s.terminalCompleterLlmSource);
  const store = useSettingsStore.getState;
  return (
    <Section
      testId="settings-terminal-completer"
      title="Terminal completion"
      text="Grounded, local command completion (commands, subcommands, flags, paths, history). No API key or network required. Suggestions appear as you type at a shell prompt."
    >
      <label className="flex items-center gap-2">
        <input
          type="checkbox"
          data-testid="terminal-completer-enabled-toggle"
          checked={enabled}
          onChange={(e) => void store().setTerminalCompleterEnabled(e.target.checked)}
        />
        Enable terminal completion
      </label>
      <label className={`flex items-center gap-2 ${enabled ? '' : 'opacity-50'}`}>
        <input
          type="checkbox"
          data-testid="terminal-completer-llm-source-toggle"
          checked={llm}
          disabled={!enabled}
          onChange={(e) => void store().setTerminalCompleterLlmSource(e.target.checked)}
        />
        Also suggest from the AI model (ranked below grounded matches; needs a configured key)
      </label>
    </Section>
  );
}
