import { PaneHeading, SettingRow, SettingSwitch } from '../controls';
import { SettingFailure } from '../setting-failures';
import { useSettingsStore } from '../settings-store';

export function NotificationsPane() {
  const muted = useSettingsStore((s) => s.notificationSoundsMuted);
  const volume = useSettingsStore((s) => s.notificationVolume);
  const store = useSettingsStore.getState;
  return (
    <div>
      <PaneHeading>Notifications</PaneHeading>
      <div className="divide-y divide-[var(--border)]">
        <SettingRow label="Mute notification sounds">
          <SettingSwitch
            label={muted ? 'Unmute notification sounds' : 'Mute notification sounds'}
            checked={!muted}
            onChange={() => void store().setNotificationSoundsMuted(!muted)}
          />
          <SettingFailure keys={['notification_sounds_muted']} />
        </SettingRow>
        <div className="py-3">
          <div className="flex items-center">
            <label htmlFor="settings-volume" className="flex-1 font-medium">
              Volume
            </label>
            <span className="text-xs text-[var(--muted-foreground)]">{volume}%</span>
          </div>
          <input
            id="settings-volume"
            type="range"
            min={0}
            max={100}
            step={1}
            value={volume}
            disabled={muted}
            onChange={(e) => void store().setNotificationVolume(Number(e.target.value))}
            className="mt-2 w-full accent-[var(--primary)] disabled:opacity-50"
          />
          {muted && <p className="mt-1 text-xs text-[var(--muted-foreground)]">Sounds muted</p>}
          <SettingFailure keys={['notification_volume']} />
        </div>
      </div>
    </div>
  );
}
