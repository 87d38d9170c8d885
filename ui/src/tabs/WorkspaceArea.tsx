// The workspace area: the welcome screen until there is a project, then the
// tabs of every workspace; and the session's restore and first tab.
import { lazy, Suspense, useEffect } from 'react';
import { useLoadAfterFirstFrame } from '../app/load-after-first-frame';
import { useSessionRecovery } from '../session/useSessionRecovery';
import { kDefaultWorkspaceId } from '../sidebar/workspace-store';
import { useTabsStore } from './tabs-store';
import { WelcomeScreen } from './WelcomeScreen';
import { useCurrentWorkspaceId, useHasProjects } from './workspace-link';

/** A workspace found without tabs gets a first terminal tab this long after it becomes current. */
export const kFirstTabDelayMs = 100;

// The tab bar and the tabs' layers, with the drag-and-drop they share and
// the split-pane library, load with the first project: a start without one
// draws the welcome screen without them.
const loadTabsRegion = () => import('./TabsRegion');
const TabsRegion = lazy(loadTabsRegion);

export function WorkspaceArea({
  onCreateProject,
  onOpenSettings,
}: {
  onCreateProject?: () => void;
  onOpenSettings?: () => void;
} = {}) {
  const workspaceId = useCurrentWorkspaceId();
  const hasProjects = useHasProjects();
  useSessionRecovery();
  useLoadAfterFirstFrame(loadTabsRegion);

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
      <Suspense fallback={null}>
        <TabsRegion />
      </Suspense>
    </div>
  );
}
