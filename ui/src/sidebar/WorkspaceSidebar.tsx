// The workspace sidebar: its header, the projects, git and file sections, and
// the handles that resize it and its sections.
import { lazy, Suspense, useRef, useState, type MouseEvent as ReactMouseEvent, type ReactNode } from 'react';
import { useAuthStore } from '../account/auth-store';
import { useLoadAfterFirstFrame } from '../app/load-after-first-frame';
import { useProjectWizardStore } from '../add-project/project-wizard-store';
import { useSettingsStore, type SidebarSection } from '../settings/settings-store';
import { ProjectList } from './ProjectList';
import {
  clampSectionHeight,
  hasResizeHandle,
  kCollapsedSectionPx,
  kMinSectionPx,
  kSections,
  maxSectionHeight,
  sectionSize,
} from './section-layout';
import { signOut } from './sign-out';
import { useSidebarStart } from './sidebar-start';
import { useSidebarStore, type SectionHeights } from './sidebar-store';
import { useWorkspaceStore } from './workspace-store';

// The panels load when their section first draws them, outside the first
// screen's script: the git panel just after it, the file panels and the git
// toolbar once a project is shown (fetched after the first frame).
const loadFileSearchPanel = () => import('../files/FileSearchPanel');
const loadFileTreePanel = () => import('../files/FileTreePanel');
const loadGitToolbarRow = () => import('../git/GitToolbarRow');
const FileSearchPanel = lazy(() => loadFileSearchPanel().then((m) => ({ default: m.FileSearchPanel })));
const FileTreePanel = lazy(() => loadFileTreePanel().then((m) => ({ default: m.FileTreePanel })));
const GitChangesPanel = lazy(() =>
  import('../git/GitChangesPanel').then((m) => ({ default: m.GitChangesPanel })),
);
const GitToolbarRow = lazy(() => loadGitToolbarRow().then((m) => ({ default: m.GitToolbarRow })));

/** Width of the handles that resize the sidebar and its sections, in pixels. */
const kHandlePx = 4;

/** Runs `onMove` with the pointer's movement from the press until the button is let go. */
function dragFrom(
  start: ReactMouseEvent,
  onMove: (dx: number, dy: number) => void,
  onEnd: () => void = () => {},
): void {
  start.preventDefault();
  const x0 = start.clientX;
  const y0 = start.clientY;
  const move = (e: MouseEvent) => onMove(e.clientX - x0, e.clientY - y0);
  const up = () => {
    document.removeEventListener('mousemove', move);
    document.removeEventListener('mouseup', up);
    onEnd();
  };
  document.addEventListener('mousemove', move);
  document.addEventListener('mouseup', up);
}

function HeaderButton({
  label,
  title,
  onClick,
  children,
}: {
  label: string;
  title?: string;
  onClick(): void;
  children: ReactNode;
}) {
  return (
    <button
      type="button"
      aria-label={label}
      title={title ?? label}
      onClick={onClick}
      className="rounded px-1.5 py-0.5 text-xs text-[var(--muted-foreground)] hover:bg-[var(--accent)] hover:text-[var(--foreground)]"
    >
      {children}
    </button>
  );
}

function SidebarHeader({ mirrored }: { mirrored: boolean }) {
  const signedIn = useAuthStore((s) => s.authState.is_authenticated);
  const hasProject = useSidebarStore((s) => s.selectedProjectId !== null);
  const settings = useSettingsStore.getState;
  return (
    <header className="shrink-0 border-b border-[var(--border)]">
      <div className="flex items-center gap-1 px-2 py-1">
        <HeaderButton
          label={mirrored ? 'Move sidebar to left' : 'Move sidebar to right'}
          onClick={() => void settings().setSidebarSide(mirrored ? 'left' : 'right')}
        >
          ⇄
        </HeaderButton>
        <HeaderButton
          label="Hide sidebar"
          title="Hide sidebar (Ctrl+B)"
          onClick={() => useSidebarStore.getState().setOpen(false)}
        >
          ⟨
        </HeaderButton>
        <div className="flex-1" />
        {signedIn && (
          <HeaderButton label="Sign Out" onClick={() => void signOut()}>
            Sign Out
          </HeaderButton>
        )}
        <HeaderButton label="Add Project" onClick={() => useProjectWizardStore.getState().openWizard()}>
          +
        </HeaderButton>
      </div>
      {hasProject && (
        <Suspense fallback={null}>
          <GitToolbarRow mirrored={mirrored} />
        </Suspense>
      )}
    </header>
  );
}

function SectionHeader({
  section,
  title,
  mirrored,
}: {
  section: SidebarSection;
  title: string;
  mirrored: boolean;
}) {
  const collapsed = useSettingsStore((s) => s.sidebarSectionCollapsed[section]);
  return (
    <button
      type="button"
      aria-label={`${collapsed ? 'Expand' : 'Collapse'} ${title} section`}
      aria-expanded={!collapsed}
      onClick={() => void useSettingsStore.getState().setSidebarSectionCollapsed(section, !collapsed)}
      className={`flex w-full shrink-0 items-center gap-1 px-2 text-[11px] font-semibold tracking-wide text-[var(--muted-foreground)] uppercase ${mirrored ? 'flex-row-reverse' : ''}`}
      style={{ height: kCollapsedSectionPx }}
    >
      <span className={`inline-block transition-transform ${collapsed ? '' : 'rotate-90'}`}>›</span>
      <span>{title}</span>
    </button>
  );
}

function FilesSection() {
  const project = useSidebarStore((s) => s.projects.find((p) => p.id === s.selectedProjectId) ?? null);
  const worktree = useWorkspaceStore((s) => {
    if (project === null) return null;
    const active = s.activeWorkspaceId[project.id];
    return s.workspacesByProject[project.id]?.find((w) => w.id === active)?.worktreeId ?? null;
  });
  const [searching, setSearching] = useState(false);
  if (project === null)
    return (
      <p className="px-3 py-2 text-xs text-[var(--muted-foreground)]">
        Select a project to browse its files.
      </p>
    );
  const root = worktree !== null && worktree !== '' ? worktree : project.mainRepoPath;
  return (
    <div className="flex h-full min-h-0 flex-col">
      <Suspense fallback={null}>
        <FileSearchPanel rootPath={root} onSearchActiveChange={setSearching} />
        {!searching && <FileTreePanel rootPath={root} repoPath={project.mainRepoPath} />}
      </Suspense>
    </div>
  );
}

const kSectionBodies: Record<SidebarSection, () => ReactNode> = {
  projects: () => <ProjectList />,
  git: () => (
    <Suspense fallback={null}>
      <GitChangesPanel />
    </Suspense>
  ),
  filetree: () => <FilesSection />,
};

function Sections({ mirrored }: { mirrored: boolean }) {
  const collapsed = useSettingsStore((s) => s.sidebarSectionCollapsed);
  const stored = useSidebarStore((s) => s.sectionHeights);
  const [draft, setDraft] = useState<SectionHeights | null>(null);
  const container = useRef<HTMLDivElement>(null);
  const heights = draft ?? stored;

  const startResize = (key: 'projects' | 'git') => (e: ReactMouseEvent) => {
    const start = heights[key];
    const max = maxSectionHeight(key, container.current?.getBoundingClientRect().height ?? 0, collapsed);
    let latest = heights;
    dragFrom(
      e,
      (_dx, dy) => {
        latest = { ...latest, [key]: clampSectionHeight(start + dy, max) };
        setDraft(latest);
      },
      () => {
        useSidebarStore.getState().setSectionHeights(latest);
        setDraft(null);
      },
    );
  };

  return (
    <div ref={container} className="flex min-h-0 flex-1 flex-col">
      {kSections.map(({ key, title }) => {
        const size = sectionSize(key, collapsed, heights);
        const style =
          size.kind === 'collapsed'
            ? { flex: `0 0 ${kCollapsedSectionPx}px` }
            : size.kind === 'fill'
              ? { flex: '1 1 0px', minHeight: kMinSectionPx }
              : { flex: `0 1 ${size.height}px`, minHeight: kMinSectionPx };
        return (
          <div key={key} className="contents">
            <section
              data-section={key}
              data-size={size.kind}
              aria-label={title}
              className="flex min-h-0 flex-col overflow-hidden"
              style={style}
            >
              <SectionHeader section={key} title={title} mirrored={mirrored} />
              {size.kind !== 'collapsed' && (
                <div className="min-h-0 flex-1 overflow-auto">{kSectionBodies[key]()}</div>
              )}
            </section>
            {key !== 'filetree' && hasResizeHandle(key, collapsed) && (
              <div
                data-testid={`sidebar-section-resize-${key}`}
                role="separator"
                aria-orientation="horizontal"
                className="shrink-0 cursor-row-resize hover:bg-[var(--ring)]"
                style={{ height: kHandlePx }}
                onMouseDown={startResize(key)}
              />
            )}
          </div>
        );
      })}
    </div>
  );
}

export function WorkspaceSidebar() {
  useSidebarStart();
  useLoadAfterFirstFrame(loadFileSearchPanel, loadFileTreePanel, loadGitToolbarRow);
  const isOpen = useSidebarStore((s) => s.isOpen);
  const width = useSidebarStore((s) => s.width);
  const mirrored = useSettingsStore((s) => s.sidebarSide) === 'right';
  if (!isOpen) return null;

  const startWidthDrag = (e: ReactMouseEvent) => {
    const start = useSidebarStore.getState().width;
    dragFrom(e, (dx) => useSidebarStore.getState().setWidth(start + (mirrored ? -dx : dx)));
  };

  return (
    <aside
      data-region="sidebar"
      aria-label="Sidebar"
      style={{ width }}
      className={`relative flex h-full shrink-0 flex-col border-[var(--border)] bg-[var(--sidebar)] ${mirrored ? 'border-l' : 'border-r'}`}
    >
      <SidebarHeader mirrored={mirrored} />
      <Sections mirrored={mirrored} />
      <div
        data-testid="sidebar-resize-handle"
        role="separator"
        aria-orientation="vertical"
        className={`absolute top-0 bottom-0 cursor-col-resize hover:bg-[var(--ring)] ${mirrored ? 'left-0' : 'right-0'}`}
        style={{ width: kHandlePx }}
        onMouseDown={startWidthDrag}
      />
    </aside>
  );
}
