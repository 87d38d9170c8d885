// Offers to set up shell integration when AI suggestions are on but the
// pane's shell sends no prompt marks, so suggestions cannot start by themselves.
import { useEffect, useState } from 'react';
import { commandBindings } from '../bridge';
import { useSettingsStore } from '../settings/settings-store';
import { terminalModeTrackers } from './terminal-mode-tracker';
import { failureText } from '../notifications/failure-text';

/** How long a new session gets to show its first prompt mark. */
export const kBannerGraceMs = 4000;
/** How often the pane's tracker is asked again. */
export const kBannerPollMs = 1000;

export interface ShellIntegrationBannerProps {
  sessionId: string | null;
  onShowSnippet(): void;
  graceMs?: number;
}

type Phase =
  | { kind: 'offer' }
  | { kind: 'installing' }
  | { kind: 'done'; alreadyInstalled: boolean; path: string }
  | { kind: 'failed'; message: string };

function integrationPresent(sessionId: string): boolean {
  return terminalModeTrackers.get(sessionId)?.hasShellIntegration() ?? true;
}

function Key({ children }: { children: string }) {
  return (
    <kbd className="rounded border border-current/40 px-1 font-mono text-[0.7rem] leading-tight">
      {children}
    </kbd>
  );
}

export function ShellIntegrationBanner({
  sessionId,
  onShowSnippet,
  graceMs = kBannerGraceMs,
}: ShellIntegrationBannerProps) {
  const aiEnabled = useSettingsStore((s) => s.terminalAiEnabled);
  const autoTrigger = useSettingsStore((s) => s.terminalAiAutoTrigger);
  const [graceOverFor, setGraceOverFor] = useState<string | null>(null);
  const [, setPolls] = useState(0);
  const [dismissedFor, setDismissedFor] = useState<string | null>(null);
  const [phase, setPhase] = useState<Phase>({ kind: 'offer' });

  useEffect(() => {
    if (sessionId === null) return;
    const timer = setTimeout(() => setGraceOverFor(sessionId), graceMs);
    return () => clearTimeout(timer);
  }, [sessionId, graceMs]);

  // The tracker is asked at every render; the poll makes one every second.
  useEffect(() => {
    if (sessionId === null) return;
    const timer = setInterval(() => setPolls((n) => n + 1), kBannerPollMs);
    return () => clearInterval(timer);
  }, [sessionId]);

  const shown =
    sessionId !== null &&
    aiEnabled &&
    autoTrigger &&
    !integrationPresent(sessionId) &&
    graceOverFor === sessionId &&
    dismissedFor !== sessionId;
  if (!shown) return null;
  const dismiss = () => setDismissedFor(sessionId);

  const setUp = async () => {
    setPhase({ kind: 'installing' });
    try {
      const result = await commandBindings.installShellIntegration();
      if (result.status === 'ok')
        setPhase({ kind: 'done', alreadyInstalled: result.data.already_installed, path: result.data.path });
      else setPhase({ kind: 'failed', message: result.error });
    } catch (error) {
      setPhase({ kind: 'failed', message: failureText(error) });
    }
  };

  const box = 'flex flex-wrap items-center gap-2 border-b px-3 py-1.5 text-xs';
  const button = 'rounded border border-current/40 px-2 py-0.5 hover:bg-current/10 disabled:opacity-60';

  if (phase.kind === 'done') {
    const text = phase.alreadyInstalled
      ? 'Already set up — restart your shell to activate AI suggestions.'
      : 'Done. Restart your shell to activate AI suggestions.';
    return (
      <div
        role="status"
        className={`${box} border-[var(--success)]/50 bg-[var(--success)]/10 text-[var(--foreground)]`}
      >
        <span className="flex-1">{`${text} (${phase.path})`}</span>
        <button type="button" className={button} onClick={dismiss}>
          Got it
        </button>
      </div>
    );
  }
  if (phase.kind === 'failed') {
    return (
      <div
        role="alert"
        className={`${box} border-[var(--destructive)]/50 bg-[var(--destructive)]/10 text-[var(--foreground)]`}
      >
        <span className="flex-1">{`Couldn't set it up: ${phase.message}`}</span>
        <button type="button" className={button} onClick={onShowSnippet}>
          Show me what changes
        </button>
        <button type="button" className={button} onClick={dismiss}>
          Dismiss
        </button>
      </div>
    );
  }
  const installing = phase.kind === 'installing';
  return (
    <div
      role="status"
      className={`${box} border-[var(--warning)]/50 bg-[var(--warning)]/10 text-[var(--foreground)]`}
    >
      <span className="flex-1">
        <strong>AI suggestions are off.</strong> Press <Key>Ctrl</Key>+<Key>Space</Key> to ask for one, or set
        up automatic suggestions while you type.
      </span>
      <button type="button" className={button} disabled={installing} onClick={() => void setUp()}>
        {installing ? 'Setting up…' : 'Set up'}
      </button>
      <button type="button" className={button} onClick={onShowSnippet}>
        Show me what changes
      </button>
      <button type="button" className={button} onClick={dismiss}>
        Not now
      </button>
    </div>
  );
}
