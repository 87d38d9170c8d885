// The three ways of adding a project: a new empty folder, an existing
// folder, or a clone of a remote repository.
import { useState, type FormEvent } from 'react';
import { analytics } from '../analytics/analytics';
import { commandBindings, type Project } from '../bridge';
import { projectItemOf, useSidebarStore, type ProjectGitFields } from '../sidebar/sidebar-store';
import { lastPathSegment } from '../app/path-name';
import { defaultCloneFolder } from './folder-names';
import { useProjectWizardStore } from './project-wizard-store';
import { FolderField, FormFooter, TextField, pickFolder } from './wizard-fields';
import { failureText } from '../notifications/failure-text';

/** `folder` + "/" + `name`, without doubling a separator the folder ends in. */
function joinPath(folder: string, name: string): string {
  return folder.endsWith('/') ? folder + name : `${folder}/${name}`;
}

/** Puts the stored project in the sidebar, selects it and moves on to the review. */
function finish(row: Project, path: string, git: ProjectGitFields, source?: 'open' | 'clone'): void {
  const sidebar = useSidebarStore.getState();
  sidebar.addProject(projectItemOf(row, git));
  if (source !== undefined) analytics.track('project_added', { source });
  sidebar.setSelectedProject(row.id);
  const wizard = useProjectWizardStore.getState();
  wizard.setFormField('createdProjectId', row.id);
  wizard.setFormField('createdProjectPath', path);
  wizard.nextStep();
}

/** A form's busy flag and error box; `run` turns a failure into the error shown. */
function useSubmission() {
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const run = (event: FormEvent, work: () => Promise<string | null>) => {
    event.preventDefault();
    if (busy) return;
    setBusy(true);
    setError(null);
    work()
      .then(setError, (e: unknown) => setError(failureText(e)))
      .finally(() => setBusy(false));
  };
  // Editing a field or picking a folder clears the error shown.
  const edit = (set: (value: string) => void) => (value: string) => {
    set(value);
    setError(null);
  };
  const pick = (apply: (folder: string) => void) => () =>
    void pickFolder().then(
      (folder) => {
        if (folder === null) return;
        apply(folder);
        setError(null);
      },
      (e: unknown) => setError(failureText(e)),
    );
  return { busy, error, edit, pick, run };
}

interface FormProps {
  onBack(): void;
}

export function CreateProjectForm({ onBack }: FormProps) {
  const [name, setName] = useState('');
  const [parent, setParent] = useState('');
  const { busy, error, edit, pick, run } = useSubmission();
  const submit = (e: FormEvent) =>
    run(e, async () => {
      if (name.trim() === '') return 'Project name is required';
      if (parent.trim() === '') return 'Parent directory is required';
      const path = joinPath(parent, name);
      const made = await commandBindings.createDirectory(path);
      if (made.status === 'error') return made.error;
      const added = await commandBindings.addProject(name, path);
      if (added.status === 'error') return added.error;
      finish(added.data, path, { gitBranch: null, gitChangedCount: 0, isGitRepo: false });
      return null;
    });
  return (
    <form onSubmit={submit}>
      <TextField
        label="Project Name"
        value={name}
        placeholder="my-project"
        disabled={busy}
        autoFocus
        onChange={edit(setName)}
      />
      <FolderField
        label="Parent Directory"
        value={parent}
        placeholder="Select a folder..."
        disabled={busy}
        onPick={pick((folder) => {
          setParent(folder);
        })}
      />
      <FormFooter
        error={error}
        busy={busy}
        submitLabel="Create Project"
        canSubmit={name.trim() !== '' && parent.trim() !== ''}
        onBack={onBack}
      />
    </form>
  );
}

export function OpenProjectForm({ onBack }: FormProps) {
  const [folder, setFolder] = useState('');
  const [name, setName] = useState('');
  const { busy, error, edit, pick, run } = useSubmission();
  const submit = (e: FormEvent) =>
    run(e, async () => {
      if (folder.trim() === '') return 'Select a folder first';
      if (name.trim() === '') return 'Project name is required';
      if (useSidebarStore.getState().projects.some((p) => p.mainRepoPath === folder))
        return 'This folder is already a project';
      const status = await commandBindings.getGitStatus(folder);
      const known = status.status === 'ok';
      const isGitRepo = known && status.data.is_git_repo;
      const git: ProjectGitFields = {
        isGitRepo,
        gitBranch: isGitRepo && status.data.branch !== '' ? status.data.branch : null,
        gitChangedCount: known ? status.data.changed_files.length : 0,
      };
      const added = await commandBindings.addProject(name, folder);
      if (added.status === 'error') return added.error;
      finish(added.data, folder, git, 'open');
      return null;
    });
  return (
    <form onSubmit={submit}>
      <FolderField
        label="Folder"
        value={folder}
        placeholder="Select an existing folder..."
        disabled={busy}
        onPick={pick((picked) => {
          setFolder(picked);
          setName(lastPathSegment(picked));
        })}
      />
      <TextField
        label="Project Name"
        value={name}
        placeholder="my-project"
        disabled={busy}
        onChange={edit(setName)}
      />
      <FormFooter
        error={error}
        busy={busy}
        submitLabel="Add Project"
        canSubmit={folder.trim() !== '' && name.trim() !== ''}
        onBack={onBack}
      />
    </form>
  );
}

export function CloneProjectForm({ onBack }: FormProps) {
  const [url, setUrl] = useState('');
  const [parent, setParent] = useState('');
  const [folderName, setFolderName] = useState('');
  const { busy, error, edit, pick, run } = useSubmission();
  const derived = defaultCloneFolder(url);
  const folder = folderName.trim() !== '' ? folderName.trim() : derived;
  const submit = (e: FormEvent) =>
    run(e, async () => {
      if (url.trim() === '') return 'Repository URL is required';
      if (parent.trim() === '') return 'Parent directory is required';
      if (folder === '') return 'Folder name is required';
      const cloned = await commandBindings.gitClone(url, joinPath(parent, folder));
      if (cloned.status === 'error') return cloned.error;
      const added = await commandBindings.addProject(folder, cloned.data);
      if (added.status === 'error') return added.error;
      finish(added.data, cloned.data, { gitBranch: null, gitChangedCount: 0, isGitRepo: true }, 'clone');
      return null;
    });
  return (
    <form onSubmit={submit}>
      <TextField
        label="Repository URL"
        value={url}
        placeholder="https://example.com/team/repo.git"
        disabled={busy}
        autoFocus
        onChange={edit(setUrl)}
      />
      <FolderField
        label="Parent Directory"
        value={parent}
        placeholder="Select a folder..."
        disabled={busy}
        onPick={pick((picked) => {
          setParent(picked);
        })}
      />
      <TextField
        label="Folder Name"
        value={folderName}
        placeholder={derived !== '' ? derived : 'repo-name'}
        disabled={busy}
        hint={folderName === '' && derived !== '' ? `Defaults to ${derived}` : undefined}
        onChange={edit(setFolderName)}
      />
      <FormFooter
        error={error}
        busy={busy}
        submitLabel="Clone"
        canSubmit={url.trim() !== '' && parent.trim() !== '' && folder !== ''}
        onBack={onBack}
      />
    </form>
  );
}
