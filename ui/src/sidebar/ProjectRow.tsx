// One project of the list: drag grip, icon or dot, name, git summary and the
// setup-issues dot; the selected project shows its workspaces under it.
import { useSortable } from '@dnd-kit/sortable';
import { CSS } from '@dnd-kit/utilities';
import { useEffect, useState, type KeyboardEvent, type MouseEvent } from 'react';
import { commandBindings } from '../bridge';
import { SetupIssues } from './SetupIssues';
import { refreshGitStatus } from './sidebar-start';
import { useSidebarStore, type ProjectItem } from './sidebar-store';
import { WorkspaceList } from './WorkspaceList';

function useProjectIcon(folder: string): string | null {
  const [found, setFound] = useState<{ folder: string; icon: string | null } | null>(null);
  useEffect(() => {
    let current = true;
    void commandBindings.detectProjectIcon(folder).then((answer) => {
      if (current && answer.status === 'ok') setFound({ folder, icon: answer.data });
    });
    return () => {
      current = false;
    };
  }, [folder]);
  return found?.folder === folder ? found.icon : null;
}

function ProjectMark({ project }: { project: ProjectItem }) {
  const icon = useProjectIcon(project.mainRepoPath);
  const [broken, setBroken] = useState<string | null>(null);
  if (icon !== null && broken !== icon)
    return (
      <img
        src={'file://' + encodeURI(icon)}
        alt=""
        className="size-3.5 shrink-0"
        onError={() => setBroken(icon)}
      />
    );
  return (
    <span
      data-testid="project-dot"
      className="size-2 shrink-0 rounded-full"
      style={{ background: project.color }}
    />
  );
}

export interface ProjectRowProps {
  project: ProjectItem;
  selected: boolean;
  onContextMenu(event: MouseEvent, project: ProjectItem): void;
}

export function ProjectRow({ project, selected, onContextMenu }: ProjectRowProps) {
  const { attributes, listeners, setNodeRef, transform, transition, isDragging } = useSortable({
    id: project.id,
  });
  const folder = project.mainRepoPath;

  useEffect(() => {
    let current = true;
    void refreshGitStatus(project.id, folder, () => current);
    return () => {
      current = false;
    };
  }, [project.id, folder]);

  const select = () => useSidebarStore.getState().setSelectedProject(project.id);
  const onKeyDown = (e: KeyboardEvent) => {
    if (e.target !== e.currentTarget) return;
    if (e.key === 'Enter' || e.key === ' ') {
      e.preventDefault();
      select();
    }
  };

  return (
    <li
      ref={setNodeRef}
      style={{ transform: CSS.Transform.toString(transform), transition, opacity: isDragging ? 0.5 : 1 }}
      data-project-id={project.id}
    >
      <div
        role="button"
        tabIndex={0}
        aria-pressed={selected}
        onClick={select}
        onKeyDown={onKeyDown}
        onContextMenu={(e) => onContextMenu(e, project)}
        className={`group flex h-7 cursor-pointer items-center gap-1.5 px-2 text-sm ${selected ? 'bg-[var(--accent)]' : 'hover:bg-[var(--accent)]/50'}`}
      >
        <span
          {...attributes}
          {...listeners}
          aria-label="Drag to reorder"
          className="cursor-grab px-0.5 text-[var(--muted-foreground)] opacity-0 group-hover:opacity-100"
          onClick={(e) => e.stopPropagation()}
        >
          ⋮⋮
        </span>
        <ProjectMark project={project} />
        <span className="min-w-0 truncate">{project.name}</span>
        {project.isGitRepo && project.gitBranch !== null && (
          <span data-testid="project-branch" className="truncate rounded bg-[var(--muted)] px-1 text-[10px]">
            {project.gitBranch}
          </span>
        )}
        {project.isGitRepo && project.gitBranch !== null && project.gitChangedCount > 0 && (
          <span data-testid="project-changes" className="text-[10px] text-[var(--warning)]">
            {project.gitChangedCount}
          </span>
        )}
        <SetupIssues folder={folder} />
      </div>
      {selected && <WorkspaceList project={project} />}
    </li>
  );
}
