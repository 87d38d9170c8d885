// Keeps a failure while rendering one tile of a split layout inside that
// tile: the tile's content is dropped (a terminal's session ends with its
// view) and "Reload pane" renders it afresh.
import { Component, type ErrorInfo, type ReactNode } from 'react';

export interface PaneErrorBoundaryProps {
  children: ReactNode;
}

interface PaneErrorBoundaryState {
  failed: boolean;
}

export class PaneErrorBoundary extends Component<PaneErrorBoundaryProps, PaneErrorBoundaryState> {
  override state: PaneErrorBoundaryState = { failed: false };

  static getDerivedStateFromError(): PaneErrorBoundaryState {
    return { failed: true };
  }

  override componentDidCatch(error: Error, _info: ErrorInfo): void {
    console.error('[renderer] Pane error boundary caught:', error);
  }

  override render(): ReactNode {
    if (!this.state.failed) return this.props.children;
    return (
      <div className="flex h-full w-full items-center justify-center border border-[var(--border)] bg-[var(--popover)]">
        <div role="alert" className="flex flex-col items-center gap-3 text-sm">
          <span>Terminal crashed</span>
          <button
            type="button"
            className="rounded border border-[var(--border)] px-3 py-1 hover:bg-[var(--accent)]"
            onClick={() => this.setState({ failed: false })}
          >
            Reload pane
          </button>
        </div>
      </div>
    );
  }
}
