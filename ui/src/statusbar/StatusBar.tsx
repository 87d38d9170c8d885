// The bottom line of the main screen: git branch, open sessions, the
// terminals' CPU and memory, the version, the update marker, settings and
// the notification bell. It also runs the listening-port watch.
import { useEffect, useState } from 'react';
import { useShallow } from 'zustand/react/shallow';
import { invoke } from '../bridge';
import { NotificationBell } from '../notifications/NotificationBell';
import { useTabsStore } from '../tabs/tabs-store';
import { useUpdateStore } from '../updates/update-store';
import { useGitBranch } from './git-link';
import { layoutPaneIds, startPortWatch } from './port-watch';
import { memoryText, statusCpuText, useProcessMetrics } from './process-metrics';

export interface StatusBarProps {
  onOpenSettings(): void;
}

function useAppVersion(): string | null {
  const [version, setVersion] = useState<string | null>(null);
  useEffect(() => {
    invoke('plugin:app|version', {}).then(
      (v) => {
        if (typeof v === 'string') setVersion(v);
      },
      () => {},
    );
  }, []);
  return version;
}

export function StatusBar({ onOpenSettings }: StatusBarProps) {
  const pending = useUpdateStore((s) => s.pending);
  const openModal = useUpdateStore((s) => s.openModal);
  const { branch, ahead, behind } = useGitBranch();
  const version = useAppVersion();

  // Terminal panes are the sessions; an editor pane in a layout is none.
  const paneIds = useTabsStore(
    useShallow((s) => layoutPaneIds(s.tabs).filter((id) => (s.panes[id]?.type ?? 'terminal') === 'terminal')),
  );
  const sessionIds = useTabsStore(
    useShallow((s) => Object.values(s.panes).flatMap((p) => (p.sessionId ? [p.sessionId] : []))),
  );
  const { totalCpu, totalMemoryBytes } = useProcessMetrics(sessionIds, false, true);
  const cpu = statusCpuText(totalCpu);
  const count = paneIds.length;

  useEffect(() => startPortWatch(), []);

  const dim = <span className="opacity-50">|</span>;
  return (
    <footer
      role="status"
      aria-live="polite"
      data-region="status-bar"
      className="flex h-7 shrink-0 items-center gap-2 border-t border-[var(--border)] bg-[var(--statusbar)] px-2 text-xs text-[var(--muted-foreground)]"
    >
      {branch !== null && (
        <span className="flex min-w-0 items-center gap-1" data-testid="statusbar-branch">
          <span aria-hidden>⎇</span>
          <span className="truncate">{branch}</span>
        </span>
      )}
      {(ahead > 0 || behind > 0) && (
        <span className="flex items-center gap-1">
          {ahead > 0 && <span>↑{ahead}</span>}
          {behind > 0 && <span>↓{behind}</span>}
        </span>
      )}
      {branch !== null && dim}
      <span data-testid="statusbar-sessions">
        {count} {count === 1 ? 'session' : 'sessions'}
      </span>
      {(cpu !== null || totalMemoryBytes > 0) && dim}
      {cpu !== null && <span data-testid="statusbar-cpu">{cpu}</span>}
      {totalMemoryBytes > 0 && <span data-testid="statusbar-memory">{memoryText(totalMemoryBytes)}</span>}
      <div className="flex-1" />
      {version !== null && <span data-testid="app-version">v{version}</span>}
      {pending !== null && (
        <button
          type="button"
          title="Update available"
          data-testid="statusbar-update-dot"
          onClick={openModal}
          className="flex items-center gap-1"
        >
          <span className="h-1.5 w-1.5 rounded-full bg-[var(--primary)]" />
          update
        </button>
      )}
      <button
        type="button"
        aria-label="Open settings"
        title="Settings (Ctrl+,)"
        onClick={onOpenSettings}
        className="px-1.5"
      >
        <span aria-hidden>⚙</span>
      </button>
      <NotificationBell />
    </footer>
  );
}
