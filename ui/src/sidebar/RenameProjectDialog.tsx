// The dialog that renames a project.
import { useState, type FormEvent } from 'react';
import { ModalDialog } from '../dialog/ModalDialog';
import { useSidebarStore, type ProjectItem } from './sidebar-store';

export function RenameProjectDialog({ project, onClose }: { project: ProjectItem; onClose(): void }) {
  const [name, setName] = useState(project.name);
  const submit = (e: FormEvent) => {
    e.preventDefault();
    onClose();
    const trimmed = name.trim();
    if (trimmed !== '' && trimmed !== project.name)
      void useSidebarStore.getState().renameProject(project.id, trimmed);
  };
  return (
    <ModalDialog open onClose={onClose} labelledBy="project-rename-title">
      <form onSubmit={submit}>
        <h2 id="project-rename-title" className="mb-1 text-base font-semibold">
          Rename project
        </h2>
        <p className="sr-only">Enter a new name for this project</p>
        <input
          autoFocus
          data-testid="project-rename-input"
          aria-label="Project name"
          value={name}
          onChange={(e) => setName(e.target.value)}
          className="mt-2 w-full rounded border border-[var(--border)] bg-transparent px-2 py-1"
        />
        <div className="mt-4 flex justify-end gap-2">
          <button type="button" onClick={onClose} className="rounded border border-[var(--border)] px-3 py-1">
            Cancel
          </button>
          <button
            type="submit"
            data-testid="project-rename-save"
            className="rounded bg-[var(--primary)] px-3 py-1 text-[var(--primary-foreground)]"
          >
            Save
          </button>
        </div>
      </form>
    </ModalDialog>
  );
}
