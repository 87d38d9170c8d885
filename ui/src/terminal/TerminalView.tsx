// One terminal tile of a split layout: the find bar, the shell-integration
// banner and the terminal. While hidden it stays mounted, so its terminal
// keeps taking output and its session lives on.
import { useEffect, useState, type KeyboardEvent } from 'react';
import { useSettingsStore } from '../settings/settings-store';
import { ShellIntegrationBanner } from './ShellIntegrationBanner';
import { TerminalFindBar } from './TerminalFindBar';
import { paletteFor, resolveTheme } from './terminal-appearance';
import { terminalViewSlots } from './terminal-hooks';
import { TerminalRegistry } from './terminal-registry';
import { useTerminalPane } from './useTerminalPane';

export interface TerminalViewProps {
  workspaceId: string;
  paneId: string;
  cwd: string | null;
  presetId: string | null;
  isVisible: boolean;
}

export function TerminalView({ workspaceId, paneId, cwd, presetId, isVisible }: TerminalViewProps) {
  const { containerRef, error, searchAddon, sessionId, startedElsewhere, setOpenFindBar } = useTerminalPane(
    workspaceId,
    paneId,
    isVisible,
    cwd,
    presetId,
  );
  const theme = useSettingsStore((s) => s.theme);
  const [findOpen, setFindOpen] = useState(false);
  const [snippetOpen, setSnippetOpen] = useState(false);
  const [elsewhereSeen, setElsewhereSeen] = useState(false);

  useEffect(() => setOpenFindBar(() => setFindOpen(true)), [setOpenFindBar]);

  // The page's own find never opens over a terminal.
  const onKeyDownCapture = (event: KeyboardEvent) => {
    if ((event.ctrlKey || event.metaKey) && event.key === 'f') event.preventDefault();
  };

  const closeFindBar = () => {
    setFindOpen(false);
    if (sessionId !== null) TerminalRegistry.focus(sessionId);
  };

  const hidden = isVisible ? '' : 'hidden';
  if (error !== null) {
    return (
      <div
        data-pane-id={paneId}
        className={`h-full w-full p-3 font-mono text-sm text-[var(--destructive)] ${hidden}`}
      >
        {`Terminal error: ${error}`}
      </div>
    );
  }
  const SnippetDialog = terminalViewSlots.ShellIntegrationSnippetDialog;
  return (
    <div
      data-pane-id={paneId}
      className={`relative flex h-full w-full flex-col ${hidden}`}
      onKeyDownCapture={onKeyDownCapture}
    >
      <TerminalFindBar searchAddon={searchAddon} open={findOpen} onClose={closeFindBar} />
      <ShellIntegrationBanner sessionId={sessionId} onShowSnippet={() => setSnippetOpen(true)} />
      {startedElsewhere !== null && !elsewhereSeen && (
        <div
          role="status"
          data-testid="terminal-folder-notice"
          className="flex items-center gap-2 border-b border-[var(--border)] bg-[var(--muted)] px-3 py-1 text-xs text-[var(--foreground)]"
        >
          <span className="min-w-0 flex-1 break-words">
            {`The folder ${startedElsewhere.requested} does not exist; this terminal started in ${startedElsewhere.actual}.`}
          </span>
          <button
            type="button"
            aria-label="Dismiss"
            title="Dismiss"
            onClick={() => setElsewhereSeen(true)}
            className="rounded px-1 text-[var(--muted-foreground)] hover:bg-[var(--accent)] hover:text-[var(--foreground)]"
          >
            ×
          </button>
        </div>
      )}
      {/* The spacing around the grid takes the terminal's own background. */}
      <div className="min-h-0 flex-1 p-2" style={{ background: paletteFor(resolveTheme(theme)).background }}>
        <div ref={containerRef} className="h-full w-full" data-testid="terminal-container" />
      </div>
      {SnippetDialog !== undefined && (
        <SnippetDialog sessionId={sessionId} open={snippetOpen} onClose={() => setSnippetOpen(false)} />
      )}
    </div>
  );
}
