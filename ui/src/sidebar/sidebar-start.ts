// The sidebar's start-up work: the project list from local.db. It runs once
// the main screen renders, whether or not the sidebar is shown.
import { useEffect } from 'react';
import { commandBindings } from '../bindings';
import { projectItemOf, useWorkspaceLink } from '../tabs/workspace-link';

/** Replaces the project list with the stored one; a failure leaves the list as it was. */
export async function loadProjects(): Promise<void> {
  const result = await commandBindings.listProjects();
  if (result.status !== 'ok') {
    console.warn('[sidebar] list_projects failed:', result.error);
    return;
  }
  useWorkspaceLink.setState({ projects: result.data.map((row) => projectItemOf(row)) });
}

export function useSidebarStart(): void {
  useEffect(() => {
    void loadProjects();
  }, []);
}
