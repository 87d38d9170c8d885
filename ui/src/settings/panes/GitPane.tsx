import { fieldClass, SettingRow, useFieldText } from '../controls';
import { SettingFailure } from '../setting-failures';
import { useSettingsStore } from '../settings-store';

export function GitPane() {
  const prefix = useSettingsStore((s) => s.gitBranchPrefix);
  const [text, setText] = useFieldText(prefix ?? '');
  return (
    <div>
      <SettingRow
        label="Branch name prefix"
        description='Prefix applied when creating new branches (e.g. "feature/")'
        htmlFor="settings-branch-prefix"
      >
        <input
          id="settings-branch-prefix"
          className={`${fieldClass} w-56`}
          placeholder="e.g. feature/"
          value={text}
          onChange={(e) => setText(e.target.value)}
          onBlur={() => {
            const trimmed = text.trim();
            const next = trimmed === '' ? null : trimmed;
            setText(trimmed);
            if (next !== prefix) void useSettingsStore.getState().setGitBranchPrefix(next);
          }}
        />
        <SettingFailure keys={['git_branch_prefix']} />
      </SettingRow>
    </div>
  );
}
