// One layout tab's panes, drawn as a split layout.
import { lazy, Suspense, useEffect, useMemo, useRef, useState } from 'react';
import { MosaicWithoutDragDropContext, type MosaicNode } from 'react-mosaic-component';
import 'react-mosaic-component/react-mosaic-component.css';
import { ViewErrorBoundary } from '../app/SurfaceErrorBoundary';
import { PaneErrorBoundary } from '../terminal/PaneErrorBoundary';
import { TerminalView } from '../terminal/TerminalView';
import './mosaic-ember-theme.css';
import { fromMosaic, toMosaic } from './mosaic-tree';
import { useTabsStore, type Tab } from './tabs-store';

const EditorPane = lazy(() => import('../editor/EditorPane'));

/** Splitter drags reach the store this long after the last change. */
export const kLayoutWriteDelayMs = 150;

function PaneTile({ tab, paneId, isActive }: { tab: Tab; paneId: string; isActive: boolean }) {
  const pane = useTabsStore((s) => s.panes[paneId]);
  const focused = useTabsStore((s) => s.focusedPaneId === paneId);
  const focus = () => {
    if (useTabsStore.getState().focusedPaneId !== paneId) useTabsStore.getState().setFocusedPane(paneId);
  };
  return (
    <div
      className={'relative h-full w-full ' + (focused ? 'ring-1 ring-inset ring-[var(--ring)]/60' : '')}
      data-pane-tile={paneId}
      data-focused={focused ? 'true' : undefined}
      onMouseDownCapture={focus}
      onFocusCapture={focus}
    >
      {pane?.type === 'editor' ? (
        <ViewErrorBoundary>
          <Suspense fallback={null}>
            <EditorPane paneId={paneId} />
          </Suspense>
        </ViewErrorBoundary>
      ) : (
        <PaneErrorBoundary>
          <TerminalView
            workspaceId={tab.workspaceId}
            paneId={paneId}
            cwd={pane?.initialCwd ?? null}
            presetId={pane?.presetId ?? null}
            isVisible={isActive}
          />
        </PaneErrorBoundary>
      )}
    </div>
  );
}

export default function LayoutView({ tab, isActive }: { tab: Tab; isActive: boolean }) {
  const stored = useMemo(() => toMosaic(tab.layout), [tab.layout]);
  // The tree being dragged, until the store's layout changes.
  const [dragged, setDragged] = useState<{
    over: MosaicNode<string>;
    node: MosaicNode<string> | null;
  } | null>(null);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  useEffect(
    () => () => {
      if (timer.current !== null) clearTimeout(timer.current);
    },
    [],
  );
  const onChange = (node: MosaicNode<string> | null) => {
    setDragged({ over: stored, node });
    if (timer.current !== null) clearTimeout(timer.current);
    timer.current = setTimeout(() => {
      timer.current = null;
      useTabsStore.getState().updateLayout(tab.id, fromMosaic(node));
    }, kLayoutWriteDelayMs);
  };
  return (
    <MosaicWithoutDragDropContext<string>
      className="mosaic-ember-theme"
      value={dragged !== null && dragged.over === stored ? dragged.node : stored}
      onChange={onChange}
      renderTile={(paneId) => <PaneTile tab={tab} paneId={paneId} isActive={isActive} />}
      zeroStateView={<div />}
    />
  );
}
