// The current workspace's tab bar above one layer per tab of every workspace.
// Hidden layers stay mounted so background shells keep running.
import { lazy, Suspense, useEffect } from 'react';
import { ViewErrorBoundary } from '../app/SurfaceErrorBoundary';
import { useSessionRecovery } from '../session/useSessionRecovery';
import { kDefaultWorkspaceId } from '../sidebar/workspace-store';
import { LayoutView } from './LayoutView';
import { TabBar } from './TabBar';
import { isLayoutTab, useTabsStore, type Tab } from './tabs-store';
import { WelcomeScreen } from './WelcomeScreen';
import { useCurrentWorkspaceId, useHasProjects } from './workspace-link';

// The diff view and its renderer load with the first diff tab.
const DiffView = lazy(() => import('../diff/DiffView'));

/** A workspace found without tabs gets a first terminal tab this long after it becomes current. */
export const kFirstTabDelayMs = 100;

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

export function WorkspaceArea({
  onCreateProject,
  onOpenSettings,
}: {
  onCreateProject?: () => void;
  onOpenSettings?: () => void;
} = {}) {
  const workspaceId = useCurrentWorkspaceId();
  const hasProjects = useHasProjects();
  const tabs = useTabsStore((s) => s.tabs);
  const activeTabId = useTabsStore((s) => s.activeTabId);
  useSessionRecovery();

  useEffect(() => {
    useTabsStore.getState().setCurrentWorkspace(workspaceId);
    // Until a project's workspace is current there is nowhere for a tab to
    // belong: one made now would sit hidden in the home folder for good.
    if (workspaceId === kDefaultWorkspaceId) return;
    const timer = setTimeout(() => {
      const store = useTabsStore.getState();
      if (store.tabsForWorkspace(workspaceId).length === 0) store.addTab(workspaceId);
    }, kFirstTabDelayMs);
    return () => clearTimeout(timer);
  }, [workspaceId]);

  if (!hasProjects)
    return (
      <div className="min-h-0 flex-1" data-region="workspace-area">
        <WelcomeScreen onCreateProject={onCreateProject} onOpenSettings={onOpenSettings} />
      </div>
    );
  return (
    <div className="flex min-h-0 flex-1 flex-col" data-region="workspace-area">
      <TabBar />
      <div className="relative min-h-0 flex-1">
        {tabs.map((tab) => (
          <TabLayer key={tab.id} tab={tab} active={tab.id === activeTabId} />
        ))}
      </div>
    </div>
  );
}
