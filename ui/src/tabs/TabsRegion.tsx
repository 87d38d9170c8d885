// The tab bar above one layer per tab of every workspace, inside the
// drag-and-drop context the tab bar and the split layouts share. Hidden
// layers stay mounted so background shells keep running.
import { lazy, Suspense } from 'react';
import { DndProvider } from 'react-dnd';
import { HTML5Backend } from 'react-dnd-html5-backend';
import { ViewErrorBoundary } from '../app/SurfaceErrorBoundary';
import LayoutView from './LayoutView';
import { TabBar } from './TabBar';
import { isLayoutTab, useTabsStore, type Tab } from './tabs-store';

// The diff view and its renderer load with the first diff tab.
const DiffView = lazy(() => import('../diff/DiffView'));

function Placeholder({ text }: { text: string }) {
  return (
    <div className="flex h-full items-center justify-center text-sm text-[var(--muted-foreground)]">
      {text}
    </div>
  );
}

const EditorPane = lazy(() => import('../editor/EditorPane'));
const MarkdownTabView = lazy(() => import('../markdown/MarkdownTabView'));

function TabLayer({ tab, active }: { tab: Tab; active: boolean }) {
  let content;
  if (tab.editorInfo !== undefined)
    content = (
      <ViewErrorBoundary>
        <Suspense fallback={null}>
          <EditorPane />
        </Suspense>
      </ViewErrorBoundary>
    );
  else if (tab.markdownInfo !== undefined)
    content = (
      <ViewErrorBoundary resetKey={tab.markdownInfo.filePath}>
        <Suspense fallback={null}>
          <MarkdownTabView filePath={tab.markdownInfo.filePath} />
        </Suspense>
      </ViewErrorBoundary>
    );
  else if (tab.diffInfo !== undefined)
    content = (
      <ViewErrorBoundary resetKey={tab.diffInfo.filePath}>
        <Suspense fallback={<Placeholder text={tab.diffInfo.filePath} />}>
          <DiffView {...tab.diffInfo} />
        </Suspense>
      </ViewErrorBoundary>
    );
  else content = <LayoutView tab={tab} isActive={active} />;
  return (
    <div
      className="absolute inset-0"
      style={{ visibility: active ? 'visible' : 'hidden', zIndex: active ? 1 : 0 }}
      data-tab-layer={tab.id}
      data-layout-tab={isLayoutTab(tab) ? 'true' : undefined}
      aria-hidden={!active}
    >
      {content}
    </div>
  );
}

export default function TabsRegion() {
  const tabs = useTabsStore((s) => s.tabs);
  const activeTabId = useTabsStore((s) => s.activeTabId);
  return (
    <DndProvider backend={HTML5Backend}>
      <TabBar />
      <div className="relative min-h-0 flex-1">
        {tabs.map((tab) => (
          <TabLayer key={tab.id} tab={tab} active={tab.id === activeTabId} />
        ))}
      </div>
    </DndProvider>
  );
}
