// The modal editor of one preset: a working copy that only "Create" or
// "Save" hands back.
import { useState } from 'react';
import { ModalDialog } from '../../dialog/ModalDialog';
import { buttonClass, fieldClass, FieldWarning, primaryButtonClass, SettingSwitch } from '../controls';
import { PresetIcon } from '../preset-icons';
import {
  kMaxEnvRows,
  kPresetDescriptionMax,
  kPresetNameMax,
  presetIcons,
  type EnvRow,
  type PresetDraft,
} from '../validation';

export interface PresetEditorProps {
  title: 'New Preset' | 'Edit Preset';
  initial: PresetDraft;
  /** Whether a preset other than this one has auto-apply on. */
  otherAutoApply: boolean;
  /** Returns the name's message when the draft is refused. */
  onSave(draft: PresetDraft): string | null;
  onClose(): void;
}

export function PresetEditor({ title, initial, otherAutoApply, onSave, onClose }: PresetEditorProps) {
  const [draft, setDraft] = useState(initial);
  const [nameError, setNameError] = useState<string | null>(null);
  const edit = (patch: Partial<PresetDraft>) => setDraft((d) => ({ ...d, ...patch }));
  const editRow = (index: number, patch: Partial<EnvRow>) =>
    edit({ envVars: draft.envVars.map((r, i) => (i === index ? { ...r, ...patch } : r)) });
  const label = 'mb-1 block text-xs font-medium';
  const save = () => setNameError(onSave(draft));

  return (
    <ModalDialog
      open
      onClose={onClose}
      labelledBy="preset-editor-title"
      className="flex max-h-[70vh] w-[440px] flex-col"
    >
      <h2 id="preset-editor-title" className="mb-3 text-base font-semibold">
        {title}
      </h2>
      <div className="-mx-1 flex min-h-0 flex-1 flex-col gap-3 overflow-y-auto px-1">
        <div>
          <label htmlFor="preset-name" className={label}>
            Name *
          </label>
          <input
            id="preset-name"
            autoFocus
            className={`${fieldClass} w-full`}
            maxLength={kPresetNameMax}
            placeholder="e.g. Dev Server"
            value={draft.name}
            onChange={(e) => {
              edit({ name: e.target.value });
              setNameError(null);
            }}
          />
          {nameError !== null && <FieldWarning>{nameError}</FieldWarning>}
        </div>
        <div>
          <label htmlFor="preset-description" className={label}>
            Description
          </label>
          <input
            id="preset-description"
            className={`${fieldClass} w-full`}
            maxLength={kPresetDescriptionMax}
            placeholder="Optional description"
            value={draft.description}
            onChange={(e) => edit({ description: e.target.value })}
          />
        </div>
        <div>
          <label htmlFor="preset-command" className={label}>
            Command *
          </label>
          <input
            id="preset-command"
            className={`${fieldClass} w-full font-mono`}
            placeholder="e.g. npm run dev"
            value={draft.command}
            onChange={(e) => edit({ command: e.target.value })}
          />
        </div>
        <div>
          <label htmlFor="preset-cwd" className={label}>
            Working directory
          </label>
          <input
            id="preset-cwd"
            className={`${fieldClass} w-full font-mono`}
            placeholder="Absolute path (optional)"
            value={draft.cwd}
            onChange={(e) => edit({ cwd: e.target.value })}
          />
        </div>
        <div>
          <span className={label}>Environment variables</span>
          {draft.envVars.length === 0 ? (
            <p className="text-xs text-[var(--muted-foreground)]">No environment variables</p>
          ) : (
            <ul className="flex flex-col gap-1">
              {draft.envVars.map((row, i) => (
                <li key={i} className="flex items-center gap-1">
                  <input
                    aria-label={`Variable ${i + 1} name`}
                    className={`${fieldClass} w-32 font-mono`}
                    placeholder="KEY"
                    value={row.key}
                    onChange={(e) => editRow(i, { key: e.target.value })}
                  />
                  <span>=</span>
                  <input
                    aria-label={`Variable ${i + 1} value`}
                    className={`${fieldClass} min-w-0 flex-1 font-mono`}
                    placeholder="value"
                    value={row.value}
                    onChange={(e) => editRow(i, { value: e.target.value })}
                  />
                  <button
                    type="button"
                    aria-label="Remove variable"
                    className="px-1 text-[var(--muted-foreground)] hover:text-[var(--destructive)]"
                    onClick={() => edit({ envVars: draft.envVars.filter((_, j) => j !== i) })}
                  >
                    ✕
                  </button>
                </li>
              ))}
            </ul>
          )}
          <button
            type="button"
            className="mt-1 text-xs text-[var(--primary)] disabled:opacity-50"
            disabled={draft.envVars.length >= kMaxEnvRows}
            onClick={() => edit({ envVars: [...draft.envVars, { key: '', value: '' }] })}
          >
            + Add variable
          </button>
        </div>
        <div>
          <span className={label}>Icon</span>
          <div className="flex flex-wrap gap-1">
            {presetIcons.map((id) => (
              <button
                key={id}
                type="button"
                aria-label={id}
                aria-pressed={draft.icon === id}
                onClick={() => edit({ icon: id })}
                className={`rounded border p-1.5 ${draft.icon === id ? 'border-[var(--ring)] bg-[var(--accent)]' : 'border-transparent hover:bg-[var(--accent)]'}`}
              >
                <PresetIcon id={id} />
              </button>
            ))}
          </div>
        </div>
        <div>
          <div className="flex items-center gap-3">
            <div className="flex-1">
              <span className="block text-xs font-medium">Auto-apply</span>
              <span className="text-xs text-[var(--muted-foreground)]">
                Automatically run this preset when creating new terminals
              </span>
            </div>
            <SettingSwitch
              label="Auto-apply"
              checked={draft.autoApply}
              onChange={(on) => edit({ autoApply: on })}
            />
          </div>
          {draft.autoApply && otherAutoApply && (
            <FieldWarning>
              Another preset already has auto-apply enabled. The first preset in the list with auto-apply
              wins.
            </FieldWarning>
          )}
        </div>
      </div>
      <div className="mt-4 flex justify-end gap-2">
        <button type="button" className={buttonClass} onClick={onClose}>
          Cancel
        </button>
        <button type="button" className={primaryButtonClass} onClick={save}>
          {title === 'New Preset' ? 'Create' : 'Save'}
        </button>
      </div>
    </ModalDialog>
  );
}
