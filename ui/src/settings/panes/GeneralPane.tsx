import { SettingRow, SettingSelect, SettingSwitch, type Choice } from '../controls';
import { SettingFailure } from '../setting-failures';
import { useSettingsStore, type FileOpenMode } from '../settings-store';

const openModes: Choice<FileOpenMode>[] = [
  { value: 'new-tab', label: 'New tab' },
  { value: 'current-tab', label: 'Current tab' },
  { value: 'external', label: 'External editor' },
];

export function GeneralPane() {
  const confirmOnQuit = useSettingsStore((s) => s.confirmOnQuit);
  const telemetryEnabled = useSettingsStore((s) => s.telemetryEnabled);
  const fileOpenMode = useSettingsStore((s) => s.fileOpenMode);
  const store = useSettingsStore.getState;
  return (
    <div className="divide-y divide-[var(--border)]">
      <SettingRow
        label="Confirm before quitting"
        description="Show a confirmation dialog when closing the app"
      >
        <SettingSwitch
          label="Confirm before quitting"
          checked={confirmOnQuit}
          onChange={(on) => void store().setConfirmOnQuit(on)}
        />
        <SettingFailure keys={['confirm_on_quit']} />
      </SettingRow>
      <SettingRow
        label="Send anonymous usage data"
        description="Helps improve Quorvane. No personal data, code, paths, or content is ever collected. You can turn this off anytime."
      >
        <SettingSwitch
          label="Send anonymous usage data"
          checked={telemetryEnabled}
          onChange={(on) => void store().setTelemetryEnabled(on)}
        />
        <SettingFailure keys={['telemetry_enabled']} />
      </SettingRow>
      <SettingRow
        label="File open mode"
        description="How files are opened when clicked in the workspace"
        htmlFor="settings-file-open-mode"
      >
        <SettingSelect
          id="settings-file-open-mode"
          value={fileOpenMode}
          choices={openModes}
          onChange={(mode) => void store().setFileOpenMode(mode)}
        />
        <SettingFailure keys={['file_open_mode']} />
      </SettingRow>
    </div>
  );
}
