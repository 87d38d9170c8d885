// The sidebar's width and visibility, the project list, the picked project and
// the preferred section heights. All but the project list survive restarts in
// local storage; the list is reloaded from local.db.
import { create } from 'zustand';
import { createJSONStorage, persist } from 'zustand/middleware';
import { commandBindings, type Project } from '../bridge';

/** Width of a fresh sidebar, in CSS pixels. */
export const kDefaultSidebarWidth = 280;
/** Narrowest and widest the user can drag the sidebar, in CSS pixels. */
export const kMinSidebarWidth = 200;
export const kMaxSidebarWidth = 500;
/** The local-storage key and the version of what is stored under it. */
export const kSidebarStorageKey = 'workspace-sidebar-store';
export const kSidebarStoreVersion = 2;

/** The interface's view of a stored project. */
export interface ProjectItem {
  id: string;
  name: string;
  mainRepoPath: string;
  color: string;
  tabOrder: number | null;
  /** Null until known, when detached, or outside a repository. */
  gitBranch: string | null;
  gitChangedCount: number;
  isGitRepo: boolean;
}

export interface ProjectGitFields {
  gitBranch: string | null;
  gitChangedCount: number;
  isGitRepo: boolean;
}

const kUnknownGit: ProjectGitFields = { gitBranch: null, gitChangedCount: 0, isGitRepo: false };

export function projectItemOf(row: Project, git: ProjectGitFields = kUnknownGit): ProjectItem {
  return {
    id: row.id,
    name: row.name,
    mainRepoPath: row.main_repo_path,
    color: row.color,
    tabOrder: row.tab_order,
    ...git,
  };
}

/** Preferred heights in pixels of the sections that do not fill the rest. */
export interface SectionHeights {
  projects: number;
  git: number;
}

export const kDefaultSectionHeights: SectionHeights = { projects: 240, git: 200 };

export interface SidebarState {
  isOpen: boolean;
  /** Current width in CSS pixels; 0 while hidden. */
  width: number;
  lastExpandedWidth: number;
  projects: ProjectItem[];
  selectedProjectId: string | null;
  sectionHeights: SectionHeights;
  /** Clamps to the width bounds; sets the width and the width to restore. */
  setWidth(width: number): void;
  setOpen(open: boolean): void;
  toggle(): void;
  setProjects(projects: ProjectItem[]): void;
  addProject(project: ProjectItem): void;
  setSelectedProject(id: string | null): void;
  setSectionHeights(heights: SectionHeights): void;
  /** Moves the dragged project to the target's index; unknown ids do nothing. */
  reorderProjects(draggedId: string, targetId: string): void;
  /** Renames natively, then in the list only when the native side answered true. */
  renameProject(id: string, name: string): Promise<void>;
  /** Removes natively, then from the list only when the native side answered true; resolves to whether it did. */
  removeProject(id: string): Promise<boolean>;
  updateGitStatus(id: string, branch: string | null, changedCount: number, isGitRepo: boolean): void;
}

type PersistedSidebar = Pick<
  SidebarState,
  'isOpen' | 'width' | 'lastExpandedWidth' | 'selectedProjectId' | 'sectionHeights'
>;

/** An older stored state keeps everything but the dropped `sectionSplits`; a non-object is handed on as it is. */
export function migrateSidebarState(persisted: unknown, _version: number): unknown {
  if (typeof persisted !== 'object' || persisted === null) return persisted;
  const { sectionSplits: _dropped, ...rest } = persisted as Record<string, unknown>;
  return rest;
}

function clampWidth(width: number): number {
  return Math.min(kMaxSidebarWidth, Math.max(kMinSidebarWidth, width));
}

export const useSidebarStore = create<SidebarState>()(
  persist(
    (set, get) => ({
      isOpen: true,
      width: kDefaultSidebarWidth,
      lastExpandedWidth: kDefaultSidebarWidth,
      projects: [],
      selectedProjectId: null,
      sectionHeights: kDefaultSectionHeights,

      setWidth: (width) => {
        const clamped = clampWidth(width);
        set({ width: clamped, lastExpandedWidth: clamped });
      },
      setOpen: (open) => set((s) => ({ isOpen: open, width: open ? s.lastExpandedWidth : 0 })),
      toggle: () => get().setOpen(!get().isOpen),
      setProjects: (projects) => set({ projects }),
      addProject: (project) => set((s) => ({ projects: [...s.projects, project] })),
      setSelectedProject: (id) => set({ selectedProjectId: id }),
      setSectionHeights: (heights) => set({ sectionHeights: heights }),

      reorderProjects: (draggedId, targetId) =>
        set((s) => {
          const from = s.projects.findIndex((p) => p.id === draggedId);
          const to = s.projects.findIndex((p) => p.id === targetId);
          if (from < 0 || to < 0) return s;
          const projects = [...s.projects];
          const [moved] = projects.splice(from, 1);
          projects.splice(to, 0, moved!);
          return { projects };
        }),

      renameProject: async (id, name) => {
        const trimmed = name.trim();
        if (trimmed === '') return;
        const answer = await commandBindings.renameProject(id, trimmed);
        if (answer.status !== 'ok' || !answer.data) {
          if (answer.status !== 'ok') console.warn('[sidebar] rename_project failed:', answer.error);
          return;
        }
        set((s) => ({ projects: s.projects.map((p) => (p.id === id ? { ...p, name: trimmed } : p)) }));
      },

      removeProject: async (id) => {
        const answer = await commandBindings.removeProject(id);
        if (answer.status !== 'ok' || !answer.data) {
          if (answer.status !== 'ok') console.warn('[sidebar] remove_project failed:', answer.error);
          return false;
        }
        set((s) => ({
          projects: s.projects.filter((p) => p.id !== id),
          selectedProjectId: s.selectedProjectId === id ? null : s.selectedProjectId,
        }));
        return true;
      },

      updateGitStatus: (id, branch, changedCount, isGitRepo) =>
        set((s) => ({
          projects: s.projects.map((p) =>
            p.id === id ? { ...p, gitBranch: branch, gitChangedCount: changedCount, isGitRepo } : p,
          ),
        })),
    }),
    {
      name: kSidebarStorageKey,
      version: kSidebarStoreVersion,
      storage: createJSONStorage(() => localStorage),
      partialize: (s): PersistedSidebar => ({
        isOpen: s.isOpen,
        width: s.width,
        lastExpandedWidth: s.lastExpandedWidth,
        selectedProjectId: s.selectedProjectId,
        sectionHeights: s.sectionHeights,
      }),
      migrate: (persisted, version) => migrateSidebarState(persisted, version) as PersistedSidebar,
    },
  ),
);
