// The Keybindings tab: every shown action with its binding, and a recorder
// that takes the next key combination for one of them. While it records, its
// window listener in the capture phase runs before the document's key
// handler and swallows every key, so a recorded key runs nothing.
import { useEffect, useRef, useState } from 'react';
import { comboFromEvent } from './combo';
import { useKeybindingsStore, type KeybindingEntry } from './keybindings-store';

export interface KeybindingsPaneProps {
  onRecordingChange?(recording: boolean): void;
}

const shownGroups = ['Terminal', 'Chat', 'Panes', 'View', 'Git'];
/** How long the recorder waits after the last key before it stores the combination. */
export const kRecordSettleMs = 300;

const effective = (e: KeybindingEntry) => e.customBinding ?? e.defaultBinding;

/** The other action that already answers to `combo`, if any. */
export function clashFor(
  bindings: KeybindingEntry[],
  actionId: string,
  combo: string,
): KeybindingEntry | undefined {
  return bindings.find((b) => b.actionId !== actionId && effective(b) === combo);
}

interface Recording {
  actionId: string;
  pending: string | null;
  clash: string | null;
}

export function KeybindingsPane({ onRecordingChange }: KeybindingsPaneProps) {
  const bindings = useKeybindingsStore((s) => s.bindings);
  const [recording, setRecording] = useState<Recording | null>(null);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const told = useRef(onRecordingChange);
  useEffect(() => {
    told.current = onRecordingChange;
  });

  useEffect(() => {
    void useKeybindingsStore.getState().load();
  }, []);

  const recordingId = recording?.actionId ?? null;
  useEffect(() => {
    if (recordingId === null) return;
    told.current?.(true);
    const stop = () => {
      if (timer.current !== null) clearTimeout(timer.current);
      timer.current = null;
      setRecording(null);
    };
    const onKey = (e: KeyboardEvent) => {
      e.preventDefault();
      e.stopPropagation();
      e.stopImmediatePropagation();
      if (e.key === 'Escape') return stop();
      if (e.key === 'Backspace') {
        stop();
        void useKeybindingsStore.getState().setBinding(recordingId, null);
        return;
      }
      const combo = comboFromEvent(e);
      if (combo === '' || ['Control', 'Shift', 'Alt', 'Meta'].includes(e.key)) return;
      const clash = clashFor(useKeybindingsStore.getState().bindings, recordingId, combo);
      setRecording({ actionId: recordingId, pending: combo, clash: clash?.label ?? null });
      if (timer.current !== null) clearTimeout(timer.current);
      timer.current = setTimeout(() => {
        timer.current = null;
        setRecording(null);
        void useKeybindingsStore.getState().setBinding(recordingId, combo);
      }, kRecordSettleMs);
    };
    window.addEventListener('keydown', onKey, { capture: true });
    return () => {
      window.removeEventListener('keydown', onKey, { capture: true });
      if (timer.current !== null) clearTimeout(timer.current);
      timer.current = null;
      told.current?.(false);
    };
  }, [recordingId]);

  return (
    <div>
      <h3 className="mb-2 text-base font-semibold">Keybindings</h3>
      {shownGroups.map((group) => {
        const rows = bindings.filter((b) => b.group === group);
        if (rows.length === 0) return null;
        return (
          <section key={group} className="mb-4">
            <h4 className="mb-1 text-[0.7rem] font-semibold tracking-wide text-[var(--muted-foreground)] uppercase">
              {group}
            </h4>
            <ul>
              {rows.map((entry) => {
                const isRecording = recording?.actionId === entry.actionId;
                const shown = isRecording
                  ? (recording.pending ?? 'Press a key...')
                  : (effective(entry) ?? '—');
                return (
                  <li key={entry.actionId} className="group rounded px-2 py-1 hover:bg-[var(--accent)]">
                    <div className="flex items-center gap-2">
                      <span className="flex-1">{entry.label}</span>
                      {entry.customBinding !== null && !isRecording && (
                        <button
                          type="button"
                          className="text-xs text-[var(--muted-foreground)] opacity-0 group-focus-within:opacity-100 group-hover:opacity-100 hover:text-[var(--foreground)]"
                          onClick={() => void useKeybindingsStore.getState().setBinding(entry.actionId, null)}
                        >
                          Reset
                        </button>
                      )}
                      <button
                        type="button"
                        aria-label={
                          isRecording
                            ? `Recording shortcut for ${entry.label}. Press Escape to cancel.`
                            : `Edit shortcut for ${entry.label}`
                        }
                        onClick={() =>
                          setRecording(
                            isRecording ? null : { actionId: entry.actionId, pending: null, clash: null },
                          )
                        }
                        className={`min-w-24 rounded border px-2 py-0.5 text-right font-mono text-xs ${isRecording ? 'border-[var(--ring)] text-[var(--foreground)]' : 'border-[var(--border)] text-[var(--muted-foreground)]'}`}
                      >
                        {shown}
                      </button>
                    </div>
                    {isRecording && recording.clash !== null && (
                      <p role="alert" className="mt-0.5 text-right text-xs text-[var(--warning)]">
                        Already bound to {recording.clash}
                      </p>
                    )}
                  </li>
                );
              })}
            </ul>
          </section>
        );
      })}
    </div>
  );
}
