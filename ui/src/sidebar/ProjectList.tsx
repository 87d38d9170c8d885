// The projects section: the sortable project list, its context menu and the
// rename dialog.
import { lazy, Suspense, useCallback, useRef, useState, type MouseEvent } from 'react';
import { useLoadAfterFirstFrame } from '../app/load-after-first-frame';
import { commandBindings } from '../bridge';
import { openFolder, removeProjectFromSidebar } from './project-actions';
import { RenameProjectDialog } from './RenameProjectDialog';
import { useSidebarStore, type ProjectItem } from './sidebar-store';
import { useDismiss } from '../dialog/use-dismiss';

// The rows and their drag-and-drop load with the first project: a start
// without one draws the empty list without them.
const loadSortableProjects = () => import('./SortableProjects');
const SortableProjects = lazy(loadSortableProjects);

interface MenuAt {
  project: ProjectItem;
  x: number;
  y: number;
}

/** Moves the dragged project onto the target's place and stores the new order; no target does nothing. */
export function dropProject(draggedId: string, targetId: string | null): void {
  if (targetId === null || targetId === draggedId) return;
  useSidebarStore.getState().reorderProjects(draggedId, targetId);
  const ids = useSidebarStore.getState().projects.map((p) => p.id);
  void commandBindings.reorderProjects(ids).then((answer) => {
    if (answer.status !== 'ok') console.warn('[sidebar] reorder_projects failed:', answer.error);
  });
}

function ProjectMenu({ at, onClose, onRename }: { at: MenuAt; onClose(): void; onRename(): void }) {
  const box = useRef<HTMLDivElement>(null);
  useDismiss(true, box, onClose);
  const item = 'block w-full px-3 py-1 text-left hover:bg-[var(--accent)]';
  const choose = (action: () => void) => () => {
    onClose();
    action();
  };
  return (
    <div
      ref={box}
      role="menu"
      className="fixed z-50 min-w-44 rounded border border-[var(--border)] bg-[var(--popover)] py-1 text-sm text-[var(--popover-foreground)] shadow-lg"
      style={{ left: at.x, top: at.y }}
    >
      <button type="button" role="menuitem" className={item} onClick={choose(onRename)}>
        Rename
      </button>
      <button
        type="button"
        role="menuitem"
        className={item}
        onClick={choose(() => void openFolder(at.project.mainRepoPath))}
      >
        Open in File Manager
      </button>
      <div role="separator" className="my-1 h-px bg-[var(--border)]" />
      <button
        type="button"
        role="menuitem"
        className={`${item} text-[var(--destructive)]`}
        onClick={choose(() => void removeProjectFromSidebar(at.project))}
      >
        Remove from Sidebar
      </button>
    </div>
  );
}

export function ProjectList() {
  const projects = useSidebarStore((s) => s.projects);
  const selectedId = useSidebarStore((s) => s.selectedProjectId);
  useLoadAfterFirstFrame(loadSortableProjects);
  const [menu, setMenu] = useState<MenuAt | null>(null);
  const [renaming, setRenaming] = useState<ProjectItem | null>(null);
  const openMenu = useCallback((e: MouseEvent, project: ProjectItem) => {
    e.preventDefault();
    setMenu({ project, x: e.clientX, y: e.clientY });
  }, []);
  const closeMenu = useCallback(() => setMenu(null), []);

  if (projects.length === 0)
    return (
      <div className="px-3 py-2 text-xs text-[var(--muted-foreground)]">
        <p>No projects yet.</p>
        <p>Click + to add one.</p>
      </div>
    );
  return (
    <>
      <Suspense fallback={null}>
        <SortableProjects projects={projects} selectedId={selectedId} onContextMenu={openMenu} />
      </Suspense>
      {menu !== null && (
        <ProjectMenu at={menu} onClose={closeMenu} onRename={() => setRenaming(menu.project)} />
      )}
      {renaming !== null && <RenameProjectDialog project={renaming} onClose={() => setRenaming(null)} />}
    </>
  );
}
