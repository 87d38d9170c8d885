// Refused writes shown where they happened: while a pane is shown it collects
// the store's failures by setting key, and each row shows its own under it.
import { createContext, useContext, useEffect, useState, type ReactNode } from 'react';
import { onSettingsFailure } from './settings-store';
import { FieldWarning } from './controls';

const FailuresContext = createContext<Record<string, string>>({});

export function SettingFailuresProvider({ children }: { children: ReactNode }) {
  const [failures, setFailures] = useState<Record<string, string>>({});
  useEffect(
    () =>
      onSettingsFailure(({ key, title, message }) =>
        setFailures((f) => ({ ...f, [key ?? '']: `${title}: ${message}` })),
      ),
    [],
  );
  return <FailuresContext.Provider value={failures}>{children}</FailuresContext.Provider>;
}

/** The latest refused write of any of `keys` while this pane is shown, as an inline warning. */
export function SettingFailure({ keys }: { keys: string[] }) {
  const failures = useContext(FailuresContext);
  const text = keys.map((k) => failures[k]).find((t) => t !== undefined);
  return text === undefined ? null : <FieldWarning>{text}</FieldWarning>;
}
