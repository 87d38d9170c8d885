import { SettingRow, SettingSwitch } from '../controls';
import { SettingFailure } from '../setting-failures';
import { useSettingsStore } from '../settings-store';

export function GeneralPane() {
  const confirmOnQuit = useSettingsStore((s) => s.confirmOnQuit);
  const telemetryEnabled = useSettingsStore((s) => s.telemetryEnabled);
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
    </div>
  );
}
