// Keeps a failure while rendering one tile of a split layout inside that
// tile: the tile's content is dropped (a terminal's session ends with its
// view) and "Reload pane" renders it afresh.
import type { ReactNode } from 'react';
import { SurfaceErrorBoundary } from '../app/SurfaceErrorBoundary';

export interface PaneErrorBoundaryProps {
  children: ReactNode;
}

export function PaneErrorBoundary({ children }: PaneErrorBoundaryProps) {
  return (
    <SurfaceErrorBoundary title="Terminal crashed" retryLabel="Reload pane" logName="Pane">
      {children}
    </SurfaceErrorBoundary>
  );
}
