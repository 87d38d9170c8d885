import { useState } from 'react';
import { buttonClass, PaneHeading } from '../controls';
import { SettingFailure } from '../setting-failures';
import { useSettingsStore } from '../settings-store';

export function PrivacyPane() {
  const historyEnabled = useSettingsStore((s) => s.commandHistoryEnabled);
  const [clearing, setClearing] = useState(false);
  const clear = async () => {
    if (!window.confirm('Delete all recorded commands? This cannot be undone.')) return;
    setClearing(true);
    try {
      await useSettingsStore.getState().clearCommandHistory();
    } finally {
      setClearing(false);
    }
  };
  return (
    <div className="flex flex-col gap-5">
      <section>
        <PaneHeading>Privacy Policy</PaneHeading>
        <p className="text-[var(--muted-foreground)]">
          Quorvane is local-first. Anonymous telemetry is only sent after you choose to allow it, and never
          includes file contents, paths, terminal output, prompts, API keys, or personal information.
        </p>
      </section>
      <section>
        <PaneHeading>Command history</PaneHeading>
        <p className="text-[var(--muted-foreground)]">
          Searchable history of commands you run inside Quorvane terminals. Recording relies on the shell
          integration Quorvane sets up in its bash, zsh and fish terminals (command marks, OSC 133); in a
          shell without it, this session&apos;s commands are not stored.
        </p>
        <label className="mt-3 flex items-center gap-2">
          <input
            type="checkbox"
            checked={historyEnabled}
            onChange={() => void useSettingsStore.getState().setCommandHistoryEnabled(!historyEnabled)}
          />
          Record command history
        </label>
        <SettingFailure keys={['command_history_enabled']} />
        <button
          type="button"
          className={`${buttonClass} mt-3`}
          disabled={clearing}
          onClick={() => void clear()}
        >
          {clearing ? 'Clearing…' : 'Clear all history…'}
        </button>
        <SettingFailure keys={['clear_history']} />
      </section>
    </div>
  );
}
