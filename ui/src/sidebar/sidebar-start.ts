// The sidebar's start-up work: the project list from local.db. It runs once
// the main screen renders, whether or not the sidebar is shown.
import { useEffect } from 'react';
import { commandBindings, type Project } from '../bindings';
import { useWorkspaceLink, type LinkedProject } from '../tabs/workspace-link';

function toItem(row: Project): LinkedProject {
  return { id: row.id, name: row.name, mainRepoPath: row.main_repo_path, color: row.color, gitBranch: null };
}

/** Replaces the project list with the stored one; a failure leaves the list as it was. */
export async function loadProjects(): Promise<void> {
  const result = await commandBindings.listProjects();
  if (result.status !== 'ok') {
    console.warn('[sidebar] list_projects failed:', result.error);
    return;
  }
  useWorkspaceLink.setState({ projects: result.data.map(toItem) });
}

export function useSidebarStart(): void {
  useEffect(() => {
    void loadProjects();
  }, []);
}
