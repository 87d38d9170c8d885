import { render, waitFor } from '@testing-library/react';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { installFakeBridge } from '../test/installFake';
import { useSidebarStore } from './sidebar-store';
import { resetSidebarStores } from './store-seed';
import { WorkspaceSidebar } from './WorkspaceSidebar';

const row = {
  id: 'p1',
  main_repo_path: '/src/p1',
  name: 'p1',
  color: '#6366f1',
  tab_order: 0,
  last_opened_at: 1,
  created_at: 1,
};

beforeEach(() => {
  resetSidebarStores();
});

describe('sidebar start', () => {
  it('loads the stored projects even while the sidebar is hidden', async () => {
    const bridge = installFakeBridge().answer('list_projects', [row]);
    useSidebarStore.setState({ isOpen: false, width: 0 });
    render(<WorkspaceSidebar />);
    await waitFor(() =>
      expect(useSidebarStore.getState().projects).toEqual([
        {
          id: 'p1',
          name: 'p1',
          mainRepoPath: '/src/p1',
          color: '#6366f1',
          gitBranch: null,
          tabOrder: 0,
          gitChangedCount: 0,
          isGitRepo: false,
        },
      ]),
    );
    expect(bridge.callsOf('list_projects')).toHaveLength(1);
  });

  it('keeps the list as it was when the command fails', async () => {
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    const kept = {
      id: 'k',
      name: 'k',
      mainRepoPath: '/k',
      color: '#000',
      gitBranch: null,
      tabOrder: 0,
      gitChangedCount: 0,
      isGitRepo: false,
    };
    useSidebarStore.setState({ projects: [kept] });
    const bridge = installFakeBridge().fail('list_projects', 'database is locked');
    render(<WorkspaceSidebar />);
    await waitFor(() => expect(bridge.callsOf('list_projects')).toHaveLength(1));
    await Promise.resolve();
    expect(useSidebarStore.getState().projects).toEqual([kept]);
  });
});
