// The last line of defence: a render error anywhere below replaces the whole
// window with an alert and a way to start again.
import { Component, type ErrorInfo, type ReactNode } from 'react';
import { analytics } from '../analytics/analytics';

interface State {
  hasError: boolean;
  error: unknown;
}

export function crashMessage(error: unknown): string {
  const message = error instanceof Error ? error.message : undefined;
  return message ? message : 'An unexpected error occurred.';
}

export class AppErrorBoundary extends Component<{ children: ReactNode }, State> {
  override state: State = { hasError: false, error: null };

  static getDerivedStateFromError(error: unknown): State {
    return { hasError: true, error };
  }

  override componentDidCatch(error: unknown, _info: ErrorInfo): void {
    console.error('[renderer] App error boundary caught:', error);
    analytics.track('error_boundary_triggered', {
      component: 'AppErrorBoundary',
      error_name: error instanceof Error ? error.name : typeof error,
    });
  }

  override render(): ReactNode {
    if (!this.state.hasError) return this.props.children;
    return (
      <div
        role="alert"
        className="flex h-full w-full flex-col items-center justify-center gap-3 bg-[var(--background)] p-8 text-center text-[var(--foreground)]"
      >
        <h1 className="text-lg font-semibold">Quorvane crashed</h1>
        <p className="max-w-xl text-sm break-words text-[var(--muted-foreground)]">
          {crashMessage(this.state.error)}
        </p>
        <button
          type="button"
          className="rounded bg-[var(--primary)] px-4 py-1.5 text-sm text-[var(--primary-foreground)]"
          onClick={() => window.location.reload()}
        >
          Reload
        </button>
      </div>
    );
  }
}
