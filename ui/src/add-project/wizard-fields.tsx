// The pieces every form of the wizard is built from.
import type { ReactNode } from 'react';
import { invoke } from '../bridge';

/** The system's folder picker; null when the user cancels. */
export async function pickFolder(): Promise<string | null> {
  const picked = await invoke<string | string[] | null>('plugin:dialog|open', {
    options: { directory: true, multiple: false },
  });
  return Array.isArray(picked) ? (picked[0] ?? null) : picked;
}

const inputClass =
  'w-full rounded border border-[var(--border)] bg-[var(--background)] px-2 py-1.5 text-sm disabled:opacity-60';

export function TextField({
  label,
  value,
  placeholder,
  disabled,
  autoFocus,
  onChange,
  hint,
}: {
  label: string;
  value: string;
  placeholder: string;
  disabled: boolean;
  autoFocus?: boolean;
  onChange(value: string): void;
  hint?: string;
}) {
  return (
    <label className="mb-3 block">
      <span className="mb-1 block text-xs font-medium">{label}</span>
      <input
        className={inputClass}
        value={value}
        placeholder={placeholder}
        disabled={disabled}
        autoFocus={autoFocus}
        onChange={(e) => onChange(e.target.value)}
      />
      {hint !== undefined && (
        <span className="mt-1 block text-xs text-[var(--muted-foreground)]">{hint}</span>
      )}
    </label>
  );
}

export function FolderField({
  label,
  value,
  placeholder,
  disabled,
  onPick,
}: {
  label: string;
  value: string;
  placeholder: string;
  disabled: boolean;
  onPick(): void;
}) {
  return (
    <div className="mb-3">
      <span className="mb-1 block text-xs font-medium">{label}</span>
      <div className="flex gap-2">
        <input aria-label={label} className={inputClass} value={value} placeholder={placeholder} readOnly />
        <button
          type="button"
          aria-label="Browse for folder"
          className="rounded border border-[var(--border)] px-2"
          disabled={disabled}
          onClick={onPick}
        >
          …
        </button>
      </div>
    </div>
  );
}

export function FormFooter({
  error,
  busy,
  submitLabel,
  canSubmit,
  onBack,
}: {
  error: string | null;
  busy: boolean;
  submitLabel: string;
  canSubmit: boolean;
  onBack(): void;
}) {
  return (
    <>
      {error !== null && (
        <div
          role="alert"
          className="mb-3 rounded border border-[var(--destructive)]/50 bg-[var(--destructive)]/10 px-3 py-2 text-xs"
        >
          {error}
        </div>
      )}
      <div className="flex justify-end gap-2">
        <button
          type="button"
          className="rounded border border-[var(--border)] px-3 py-1.5"
          disabled={busy}
          onClick={onBack}
        >
          Back
        </button>
        <button
          type="submit"
          className="rounded bg-[var(--primary)] px-3 py-1.5 text-[var(--primary-foreground)] disabled:opacity-60"
          disabled={busy || !canSubmit}
        >
          {busy && <Spinner />}
          {submitLabel}
        </button>
      </div>
    </>
  );
}

export function Spinner({ children }: { children?: ReactNode }) {
  return (
    <span role="status" className="inline-flex items-center gap-2">
      <span className="mr-1 inline-block size-3 animate-spin rounded-full border-2 border-current border-t-transparent" />
      {children}
    </span>
  );
}
