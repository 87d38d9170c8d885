// The small pieces every settings pane is built from: a labelled row, the
// on/off switch, a list, a section heading and the inline messages.
import { useState, type ReactNode } from 'react';

export function SettingRow({
  label,
  description,
  htmlFor,
  children,
}: {
  label: string;
  description?: ReactNode;
  htmlFor?: string;
  children: ReactNode;
}) {
  return (
    <div className="flex items-start gap-4 py-3">
      <div className="min-w-0 flex-1">
        <label htmlFor={htmlFor} className="block font-medium">
          {label}
        </label>
        {description !== undefined && (
          <p className="mt-0.5 text-xs text-[var(--muted-foreground)]">{description}</p>
        )}
      </div>
      <div className="shrink-0">{children}</div>
    </div>
  );
}

export function SettingSwitch({
  checked,
  onChange,
  label,
  disabled,
}: {
  checked: boolean;
  onChange(next: boolean): void;
  label: string;
  disabled?: boolean;
}) {
  return (
    <button
      type="button"
      role="switch"
      aria-checked={checked}
      aria-label={label}
      disabled={disabled}
      onClick={() => onChange(!checked)}
      onKeyDown={(e) => {
        if (e.key !== 'Enter' && e.key !== ' ') return;
        e.preventDefault();
        onChange(!checked);
      }}
      className={`relative inline-flex h-5 w-9 shrink-0 items-center rounded-full border border-[var(--border)] transition-colors disabled:opacity-50 ${checked ? 'bg-[var(--primary)]' : 'bg-[var(--muted)]'}`}
    >
      <span
        className={`inline-block h-4 w-4 rounded-full bg-[var(--foreground)] shadow transition-transform ${checked ? 'translate-x-4' : 'translate-x-0'}`}
      />
    </button>
  );
}

export interface Choice<T extends string> {
  value: T;
  label: string;
}

export function SettingSelect<T extends string>({
  id,
  value,
  choices,
  onChange,
  label,
  testId,
}: {
  id?: string;
  value: T;
  choices: readonly Choice<T>[];
  onChange(next: T): void;
  label?: string;
  testId?: string;
}) {
  return (
    <select
      id={id}
      aria-label={label}
      data-testid={testId}
      value={value}
      onChange={(e) => onChange(e.target.value as T)}
      className={fieldClass}
    >
      {choices.map((c) => (
        <option key={c.value} value={c.value}>
          {c.label}
        </option>
      ))}
    </select>
  );
}

export const fieldClass =
  'rounded border border-[var(--border)] bg-[var(--background)] px-2 py-1 text-sm text-[var(--foreground)] outline-none focus:border-[var(--ring)] disabled:opacity-50';

export function PaneHeading({ children }: { children: ReactNode }) {
  return <h3 className="mb-2 text-base font-semibold">{children}</h3>;
}

/** A warning under a field: what was wrong with what the user typed. */
export function FieldWarning({ id, children }: { id?: string; children: ReactNode }) {
  return (
    <p id={id} role="alert" className="mt-1 text-xs text-[var(--warning)]">
      {children}
    </p>
  );
}

export function ErrorBox({ children }: { children: ReactNode }) {
  return (
    <div
      role="alert"
      className="rounded border border-[var(--destructive)] px-2 py-1.5 text-xs text-[var(--destructive)]"
    >
      {children}
    </div>
  );
}

export function SuccessBox({ children }: { children: ReactNode }) {
  return (
    <div
      role="status"
      className="rounded border border-[var(--success)] px-2 py-1.5 text-xs text-[var(--success)]"
    >
      {children}
    </div>
  );
}

export function Badge({
  tone = 'muted',
  children,
}: {
  tone?: 'muted' | 'success' | 'warning' | 'danger';
  children: ReactNode;
}) {
  const colour = {
    muted: 'text-[var(--muted-foreground)]',
    success: 'text-[var(--success)]',
    warning: 'text-[var(--warning)]',
    danger: 'text-[var(--destructive)]',
  }[tone];
  return (
    <span className={`rounded border border-current px-1.5 py-0.5 text-[0.7rem] ${colour}`}>{children}</span>
  );
}

export const buttonClass =
  'rounded border border-[var(--border)] px-2.5 py-1 text-sm hover:bg-[var(--accent)] disabled:opacity-50 disabled:hover:bg-transparent';
export const primaryButtonClass =
  'rounded bg-[var(--primary)] px-2.5 py-1 text-sm text-[var(--primary-foreground)] hover:opacity-90 disabled:opacity-50';

/**
 * A field's own text, started from `source` and started again whenever
 * `source` changes (a value stored elsewhere, or a refused write put back).
 */
export function useFieldText(source: string): [string, (text: string) => void] {
  const [state, setState] = useState({ source, text: source });
  if (state.source !== source) setState({ source, text: source });
  return [state.source === source ? state.text : source, (text) => setState({ source, text })];
}
