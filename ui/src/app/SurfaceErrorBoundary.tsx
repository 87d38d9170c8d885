// Keeps a failure while drawing one surface (a terminal pane, an editor, a
// document or diff view) inside that surface: it shows the failure in place
// and a button that draws it afresh; every other tab and buffer, unsaved
// ones included, stays as it was.
import { Component, type ErrorInfo, type ReactNode } from 'react';
import { crashMessage } from './AppErrorBoundary';

export interface SurfaceErrorBoundaryProps {
  children: ReactNode;
  /** The line that says what failed. */
  title: string;
  retryLabel: string;
  /** Names the boundary in the log line. */
  logName: string;
  /** Shows the error's own text under the title. */
  showMessage?: boolean;
  /** A change of this value (another file or mode shown) draws afresh. */
  resetKey?: string;
}

interface SurfaceErrorBoundaryState {
  error: { value: unknown } | null;
  key: string | undefined;
}

export class SurfaceErrorBoundary extends Component<SurfaceErrorBoundaryProps, SurfaceErrorBoundaryState> {
  override state: SurfaceErrorBoundaryState = { error: null, key: this.props.resetKey };

  static getDerivedStateFromError(error: unknown): Partial<SurfaceErrorBoundaryState> {
    return { error: { value: error } };
  }

  static getDerivedStateFromProps(
    props: SurfaceErrorBoundaryProps,
    state: SurfaceErrorBoundaryState,
  ): Partial<SurfaceErrorBoundaryState> | null {
    return props.resetKey !== state.key ? { error: null, key: props.resetKey } : null;
  }

  override componentDidCatch(error: Error, _info: ErrorInfo): void {
    console.error(`[renderer] ${this.props.logName} error boundary caught:`, error);
  }

  override render(): ReactNode {
    if (this.state.error === null) return this.props.children;
    return (
      <div className="flex h-full w-full items-center justify-center border border-[var(--border)] bg-[var(--popover)]">
        <div role="alert" className="flex max-w-xl flex-col items-center gap-3 p-4 text-center text-sm">
          <span>{this.props.title}</span>
          {this.props.showMessage === true && (
            <span className="break-words text-[var(--muted-foreground)]">
              {crashMessage(this.state.error.value)}
            </span>
          )}
          <button
            type="button"
            className="rounded border border-[var(--border)] px-3 py-1 hover:bg-[var(--accent)]"
            onClick={() => this.setState({ error: null })}
          >
            {this.props.retryLabel}
          </button>
        </div>
      </div>
    );
  }
}

/** The boundary of a surface that shows a file or a view of one. */
export function ViewErrorBoundary({ children, resetKey }: { children: ReactNode; resetKey?: string }) {
  return (
    <SurfaceErrorBoundary
      title="This view failed to draw"
      retryLabel="Draw again"
      logName="View"
      showMessage
      resetKey={resetKey}
    >
      {children}
    </SurfaceErrorBoundary>
  );
}
