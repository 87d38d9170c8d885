import { useState } from 'react';
import { buttonClass, PaneHeading } from '../controls';
import { PresetIcon } from '../preset-icons';
import { SettingFailure } from '../setting-failures';
import { useSettingsStore } from '../settings-store';
import {
  draftFromPreset,
  emptyPresetDraft,
  presetFromDraft,
  withPreset,
  type PresetDraft,
} from '../validation';
import { PresetEditor } from './PresetEditor';

type Editing = { id: string | null; draft: PresetDraft } | null;

export function PresetsPane() {
  const presets = useSettingsStore((s) => s.terminalPresets);
  const [editing, setEditing] = useState<Editing>(null);
  const store = useSettingsStore.getState;

  const save = (draft: PresetDraft): string | null => {
    if (editing === null) return null;
    const result = presetFromDraft(draft, editing.id ?? crypto.randomUUID());
    if (!result.ok) return result.nameError;
    void store().setTerminalPresets(withPreset(store().terminalPresets, result.preset));
    setEditing(null);
    return null;
  };

  return (
    <div>
      <div className="mb-3 flex items-center">
        <div className="flex-1">
          <PaneHeading>Presets</PaneHeading>
        </div>
        <button
          type="button"
          className={buttonClass}
          onClick={() => setEditing({ id: null, draft: emptyPresetDraft() })}
        >
          Add Preset
        </button>
      </div>
      <SettingFailure keys={['terminal_presets']} />
      {presets.length === 0 ? (
        <p className="text-[var(--muted-foreground)]">
          No presets configured. Create one to quickly launch terminals with predefined commands and
          environment.
        </p>
      ) : (
        <ul className="flex flex-col gap-1">
          {presets.map((p) => (
            <li
              key={p.id}
              className="group flex items-center gap-2 rounded border border-[var(--border)] px-2 py-1.5 hover:bg-[var(--accent)]"
            >
              <PresetIcon id={p.icon} />
              <div className="min-w-0 flex-1">
                <div className="flex items-center gap-2">
                  <span className="truncate font-medium">{p.name}</span>
                  {p.autoApply && (
                    <span className="rounded border border-[var(--border)] px-1 text-[0.65rem] text-[var(--muted-foreground)]">
                      Auto
                    </span>
                  )}
                </div>
                {p.description !== undefined && (
                  <p className="truncate text-xs text-[var(--muted-foreground)]">{p.description}</p>
                )}
              </div>
              <div className="flex gap-1 opacity-0 group-focus-within:opacity-100 group-hover:opacity-100">
                <button
                  type="button"
                  aria-label={`Edit ${p.name}`}
                  className="px-1 text-xs hover:text-[var(--primary)]"
                  onClick={() => setEditing({ id: p.id, draft: draftFromPreset(p) })}
                >
                  Edit
                </button>
                <button
                  type="button"
                  aria-label={`Delete ${p.name}`}
                  className="px-1 text-xs hover:text-[var(--destructive)]"
                  onClick={() =>
                    void store().setTerminalPresets(store().terminalPresets.filter((q) => q.id !== p.id))
                  }
                >
                  Delete
                </button>
              </div>
            </li>
          ))}
        </ul>
      )}
      {editing !== null && (
        <PresetEditor
          title={editing.id === null ? 'New Preset' : 'Edit Preset'}
          initial={editing.draft}
          otherAutoApply={presets.some((p) => p.autoApply && p.id !== editing.id)}
          onSave={save}
          onClose={() => setEditing(null)}
        />
      )}
    </div>
  );
}
