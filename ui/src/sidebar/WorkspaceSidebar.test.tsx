import { act, fireEvent, render, renderHook, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { useEditorBuffersStore } from '../editor/editor-buffers-store';
import { useBroadcast } from '../app/use-broadcast';
import { useNotificationsStore } from '../notifications/notifications-store';
import { commandFinishedListeners } from '../terminal/terminal-hooks';
import { signedOutAuthState, useAuthStore } from '../account/auth-store';
import { useProjectWizardStore } from '../add-project/project-wizard-store';
import { analytics } from '../analytics/analytics';
import { useGitStore } from '../git/git-store';
import { useSettingsStore } from '../settings/settings-store';
import { useTabsStore } from '../tabs/tabs-store';
import type { FakeBridge } from '../test/fakeBridge';
import { installFakeBridge } from '../test/installFake';
import { dropProject } from './ProjectList';
import { useSidebarStore, type ProjectItem } from './sidebar-store';
import { resetSidebarStores, seedProject, seedSidebarStores } from './store-seed';
import { kHoverCardDelayMs } from './WorkspaceHoverCard';
import { kUnwatchedRefreshGapMs, resetUnwatchedFolders } from './unwatched-folders';
import { useWorkspaceStore } from './workspace-store';
import { WorkspaceSidebar } from './WorkspaceSidebar';

let bridge: FakeBridge;
const sidebar = () => useSidebarStore.getState();

function projectRow(project: ProjectItem) {
  return {
    id: project.id,
    main_repo_path: project.mainRepoPath,
    name: project.name,
    color: project.color,
    tab_order: 0,
    last_opened_at: 1,
    created_at: 1,
  };
}

function workspaceRow(id: string, worktree: string | null, name = id) {
  return { id, project_id: 'p1', worktree_id: worktree, type: 'x', branch: name, name, tab_order: 0 };
}

const alpha = seedProject('p1', '/src/alpha', { name: 'Alpha' });
const beta = seedProject('p2', '/src/beta', { name: 'Beta' });

/** Lists the projects as given and keeps the store's own selection. */
function serve(projects: ProjectItem[]) {
  bridge.answer('list_projects', projects.map(projectRow));
}

function collapse(projects: boolean, git: boolean, filetree: boolean) {
  useSettingsStore.setState({ sidebarSectionCollapsed: { projects, git, filetree } });
}

beforeEach(() => {
  resetSidebarStores();
  useTabsStore.setState(useTabsStore.getInitialState(), true);
  useAuthStore.setState({ authState: signedOutAuthState });
  useSettingsStore.setState({ sidebarSide: 'left' });
  collapse(false, false, false);
  useProjectWizardStore.getState().resetWizard();
  bridge = installFakeBridge().answer('update_setting', null);
  vi.spyOn(console, 'warn').mockImplementation(() => {});
  vi.spyOn(console, 'info').mockImplementation(() => {});
});

afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe('start', () => {
  it('loads the projects and the selected project workspaces while hidden, and watches each folder', async () => {
    serve([alpha, beta]);
    bridge.answer('list_workspaces', [workspaceRow('w1', null)]);
    seedSidebarStores({ selectedProjectId: 'p1' });
    sidebar().setOpen(false);
    const view = render(<WorkspaceSidebar />);
    await waitFor(() => expect(sidebar().projects.map((p) => p.id)).toEqual(['p1', 'p2']));
    expect(screen.queryByRole('complementary')).toBeNull();
    await waitFor(() => expect(useWorkspaceStore.getState().activeWorkspaceId.p1).toBe('w1'));
    await waitFor(() => expect(bridge.callsOf('start_watching')).toHaveLength(2));
    expect(bridge.callsOf('start_watching')).toEqual([{ path: '/src/alpha' }, { path: '/src/beta' }]);

    // A new project: every folder watched before is let go and the whole list watched again.
    act(() => sidebar().addProject(seedProject('p3', '/src/gamma')));
    await waitFor(() => expect(bridge.callsOf('start_watching')).toHaveLength(5));
    expect(bridge.callsOf('stop_watching')).toEqual([{ path: '/src/alpha' }, { path: '/src/beta' }]);

    view.unmount();
    await waitFor(() => expect(bridge.callsOf('stop_watching')).toHaveLength(5));
  });

  it('watches the folder of an active workspace outside its project, and lets it go on a switch', async () => {
    serve([alpha, beta]);
    bridge.answer('list_workspaces', [workspaceRow('w1', null), workspaceRow('w2', '/wt/feature')]);
    seedSidebarStores({ selectedProjectId: 'p1', activeWorkspaceId: { p1: 'w2' } });
    render(<WorkspaceSidebar />);
    await waitFor(() => expect(bridge.callsOf('start_watching')).toContainEqual({ path: '/wt/feature' }));
    await act(() => useWorkspaceStore.getState().switchWorkspace('p1', 'w1', '/src/alpha'));
    await waitFor(() => expect(bridge.callsOf('stop_watching')).toContainEqual({ path: '/wt/feature' }));
  });

  it('runs one watching pass after the other and goes on past a folder that fails', async () => {
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    serve([alpha, beta]);
    bridge.answer('list_workspaces', [workspaceRow('w1', null)]);
    const order: string[] = [];
    let release: () => void = () => {};
    const held = new Promise<void>((r) => (release = r));
    bridge.on('stop_watching', ({ path }) => void order.push(`stop ${String(path)}`));
    bridge.on('start_watching', async ({ path }) => {
      order.push(`start ${String(path)}`);
      if (path === '/src/alpha') await held;
      if (path === '/src/beta') throw new Error('inotify limit reached');
      return null;
    });
    render(<WorkspaceSidebar />);
    await waitFor(() => expect(order).toEqual(['start /src/alpha']));
    act(() => sidebar().addProject(seedProject('p3', '/src/gamma')));
    await act(async () => {});
    expect(order).toEqual(['start /src/alpha']);
    release();
    await waitFor(() => expect(order).toHaveLength(7));
    expect(order).toEqual([
      'start /src/alpha',
      'start /src/beta',
      'stop /src/alpha',
      'stop /src/beta',
      'start /src/alpha',
      'start /src/beta',
      'start /src/gamma',
    ]);
  });

  it.each([
    ['none', null],
    ['one that is gone', 'gone'],
  ])('with %s selected, the first project is taken', async (_name, selected) => {
    serve([alpha, beta]);
    bridge.answer('list_workspaces', [workspaceRow('w1', null)]);
    seedSidebarStores({ selectedProjectId: selected });
    render(<WorkspaceSidebar />);
    await waitFor(() => expect(sidebar().selectedProjectId).toBe('p1'));
  });

  it('keeps the list as it was when list_projects fails', async () => {
    sidebar().setProjects([alpha]);
    bridge.fail('list_projects', 'database is locked');
    render(<WorkspaceSidebar />);
    await waitFor(() => expect(bridge.callsOf('list_projects')).toHaveLength(1));
    await act(async () => {});
    expect(sidebar().projects).toEqual([alpha]);
  });

  it('refreshes the git summary of every repository project on each file change', async () => {
    serve([seedProject('p1', '/src/alpha'), seedProject('p2', '/src/beta')]);
    let answers = 0;
    bridge.on('get_git_status', (args) => {
      answers++;
      if (args.repoPath === '/src/beta') throw 'fatal: not a git repository';
      return { branch: answers > 2 ? '' : 'main', changed_files: [{}, {}], is_git_repo: true };
    });
    render(<WorkspaceSidebar />);
    // Each row asks once for its own folder.
    await waitFor(() => expect(sidebar().projects[0]).toMatchObject({ isGitRepo: true, gitBranch: 'main' }));
    expect(sidebar().projects[1]).toMatchObject({ isGitRepo: false });
    await act(async () => bridge.emit('fs:changed', ['/src/alpha/x']));
    await waitFor(() => expect(bridge.callsOf('get_git_status')).toHaveLength(3));
    expect(bridge.callsOf('get_git_status')[2]).toEqual({ repoPath: '/src/alpha' });
    await waitFor(() => expect(sidebar().projects[0]).toMatchObject({ gitBranch: null, gitChangedCount: 2 }));
  });
});

describe('layout', () => {
  function sizes() {
    return ['projects', 'git', 'filetree'].map((key) =>
      document.querySelector(`[data-section="${key}"]`)!.getAttribute('data-size'),
    );
  }
  const handles = () => screen.queryAllByTestId(/^sidebar-section-resize-/).map((h) => h.dataset.testid);

  it.each([
    ['all collapsed: three headers only', [true, true, true], ['collapsed', 'collapsed', 'collapsed'], []],
    ['only Files open: it takes all', [true, true, false], ['collapsed', 'collapsed', 'fill'], []],
    [
      'all open',
      [false, false, false],
      ['preferred', 'preferred', 'fill'],
      ['sidebar-section-resize-projects', 'sidebar-section-resize-git'],
    ],
    [
      'Files closed: git fills',
      [false, false, true],
      ['preferred', 'fill', 'collapsed'],
      ['sidebar-section-resize-projects'],
    ],
  ] as [string, [boolean, boolean, boolean], string[], string[]][])(
    '%s',
    (_name, flags, expected, handleIds) => {
      bridge.answer('list_projects', []);
      collapse(...flags);
      render(<WorkspaceSidebar />);
      expect(sizes()).toEqual(expected);
      expect(handles()).toEqual(handleIds);
      expect(
        screen.getAllByRole('button', { name: /section$/ }).map((b) => b.getAttribute('aria-label')),
      ).toEqual(
        flags.map(
          (c, i) => `${c ? 'Expand' : 'Collapse'} ${['Projects', 'Git changes', 'Files'][i]} section`,
        ),
      );
    },
  );

  it('a section header toggles its setting', async () => {
    bridge.answer('list_projects', []);
    render(<WorkspaceSidebar />);
    await userEvent.click(screen.getByRole('button', { name: 'Collapse Git changes section' }));
    expect(useSettingsStore.getState().sidebarSectionCollapsed.git).toBe(true);
    expect(bridge.callsOf('update_setting')).toEqual([{ key: 'sidebar_collapsed_git', value: '1' }]);
  });

  it('a section drag is clamped and stored only when the button is let go', () => {
    bridge.answer('list_projects', []);
    vi.spyOn(HTMLElement.prototype, 'getBoundingClientRect').mockReturnValue({ height: 600 } as DOMRect);
    render(<WorkspaceSidebar />);
    const handle = screen.getByTestId('sidebar-section-resize-projects');
    fireEvent.mouseDown(handle, { clientY: 100 });
    fireEvent.mouseMove(document, { clientY: 2000 });
    const projects = document.querySelector<HTMLElement>('[data-section="projects"]')!;
    // 600 less the minimum of the two other open sections.
    expect(projects.style.flex).toBe('0 1 456px');
    expect(sidebar().sectionHeights.projects).toBe(240);
    fireEvent.mouseMove(document, { clientY: -2000 });
    fireEvent.mouseUp(document);
    expect(sidebar().sectionHeights).toEqual({ projects: 72, git: 200 });
  });

  it.each([
    ['on the left, far out', 'left', 1000, 500],
    ['on the left, far in', 'left', -1000, 200],
    ['on the right, moving left widens', 'right', -40, 320],
  ] as const)('width drag %s', (_name, side, dx, width) => {
    bridge.answer('list_projects', []);
    useSettingsStore.setState({ sidebarSide: side });
    render(<WorkspaceSidebar />);
    fireEvent.mouseDown(screen.getByTestId('sidebar-resize-handle'), { clientX: 500 });
    fireEvent.mouseMove(document, { clientX: 500 + dx });
    fireEvent.mouseUp(document);
    expect(sidebar().width).toBe(width);
    expect(screen.getByRole('complementary')).toHaveStyle({ width: `${width}px` });
  });
});

describe('header', () => {
  it('moves, hides, adds a project, and offers Sign Out only while signed in', async () => {
    bridge.answer('list_projects', []).answer('sign_out', null);
    render(<WorkspaceSidebar />);
    expect(screen.queryByRole('button', { name: 'Sign Out' })).toBeNull();
    await userEvent.click(screen.getByRole('button', { name: 'Move sidebar to right' }));
    expect(useSettingsStore.getState().sidebarSide).toBe('right');
    expect(screen.getByRole('button', { name: 'Move sidebar to left' })).toBeInTheDocument();
    await userEvent.click(screen.getByRole('button', { name: 'Add Project' }));
    expect(useProjectWizardStore.getState().isOpen).toBe(true);

    act(() => useAuthStore.setState({ authState: { ...signedOutAuthState, is_authenticated: true } }));
    await userEvent.click(screen.getByRole('button', { name: 'Sign Out' }));
    await waitFor(() => expect(useAuthStore.getState().authState.is_authenticated).toBe(false));
    expect(console.info).toHaveBeenCalledWith('[auth] signout-complete');

    await userEvent.click(screen.getByRole('button', { name: 'Hide sidebar' }));
    expect(sidebar()).toMatchObject({ isOpen: false, width: 0 });
    expect(screen.queryByRole('complementary')).toBeNull();
  });

  it('shows no git row without a repository from the git panel', async () => {
    serve([alpha]);
    seedSidebarStores({ selectedProjectId: 'p1' });
    render(<WorkspaceSidebar />);
    await screen.findByText('Alpha');
    expect(screen.queryByTestId('git-toolbar-row')).toBeNull();
  });
});

describe('projects', () => {
  it('shows the empty text without projects', async () => {
    bridge.answer('list_projects', []);
    render(<WorkspaceSidebar />);
    expect(await screen.findByText('No projects yet.')).toBeInTheDocument();
    expect(screen.getByText('Click + to add one.')).toBeInTheDocument();
  });

  it('selects by click and by Enter, never deselects, and shows only the selected project workspaces', async () => {
    serve([alpha, beta]);
    bridge.answer('list_workspaces', [workspaceRow('w1', null, 'main')]);
    render(<WorkspaceSidebar />);
    await userEvent.click(await screen.findByText('Beta'));
    expect(sidebar().selectedProjectId).toBe('p2');
    await userEvent.click(screen.getByText('Beta'));
    expect(sidebar().selectedProjectId).toBe('p2');
    screen.getByText('Alpha').closest<HTMLElement>('[role="button"]')!.focus();
    await userEvent.keyboard('{Enter}');
    expect(sidebar().selectedProjectId).toBe('p1');
    expect(await screen.findByRole('group', { name: 'Alpha workspaces' })).toBeInTheDocument();
    expect(screen.queryByRole('group', { name: 'Beta workspaces' })).toBeNull();
  });

  it('shows the branch badge and change count only for a repository', async () => {
    serve([alpha, beta]);
    bridge.on('get_git_status', (args) =>
      args.repoPath === '/src/alpha'
        ? { branch: 'dev', changed_files: [{}, {}, {}], is_git_repo: true }
        : { branch: '', changed_files: [], is_git_repo: false },
    );
    render(<WorkspaceSidebar />);
    expect(await screen.findByTestId('project-branch')).toHaveTextContent('dev');
    expect(screen.getAllByTestId('project-branch')).toHaveLength(1);
    expect(screen.getByTestId('project-changes')).toHaveTextContent('3');
    // detect_project_icon is not served: both rows show their dot.
    expect(screen.getAllByTestId('project-dot')).toHaveLength(2);
  });

  it("the checkout workspace's badge and the project's follow a branch switch; a worktree keeps its own", async () => {
    serve([alpha]);
    let head = 'main';
    bridge.on('get_git_status', () => ({ branch: head, changed_files: [], is_git_repo: true }));
    bridge.answer('list_workspaces', [
      workspaceRow('w1', null, 'main'),
      workspaceRow('w2', '/wt/f', 'feature'),
    ]);
    seedSidebarStores({ selectedProjectId: 'p1' });
    render(<WorkspaceSidebar />);
    const badges = () => screen.queryAllByTestId('workspace-branch').map((e) => e.textContent);
    await waitFor(() => expect(badges()).toEqual(['main', 'feature']));
    await waitFor(() => expect(useGitStore.getState().repoPath).toBe('/src/alpha'));
    // The git store read the new HEAD (a switch moves no file the watcher reports).
    head = 'topic';
    act(() => useGitStore.setState({ branch: 'topic' }));
    await waitFor(() => expect(screen.getByTestId('project-branch')).toHaveTextContent('topic'));
    expect(badges()).toEqual(['topic', 'feature']);
  });

  it('a folder outside git shows no branch on its workspace', async () => {
    serve([beta]);
    bridge.on('get_git_status', () => ({ branch: '', changed_files: [], is_git_repo: false }));
    bridge.answer('list_workspaces', [workspaceRow('w1', null, 'main')]);
    seedSidebarStores({ selectedProjectId: 'p2' });
    render(<WorkspaceSidebar />);
    await screen.findByRole('group', { name: 'Beta workspaces' });
    await waitFor(() => expect(bridge.callsOf('get_git_status')).not.toEqual([]));
    expect(screen.queryByTestId('workspace-branch')).toBeNull();
    expect(screen.getByText('main')).toBeInTheDocument();
  });

  it('a drop stores the whole new order; a drop on nothing changes nothing', () => {
    bridge.answer('reorder_projects', null);
    sidebar().setProjects([alpha, beta, seedProject('p3', '/c')]);
    dropProject('p3', null);
    dropProject('p3', 'p1');
    expect(sidebar().projects.map((p) => p.id)).toEqual(['p3', 'p1', 'p2']);
    expect(bridge.callsOf('reorder_projects')).toEqual([{ projectIds: ['p3', 'p1', 'p2'] }]);
  });

  it.each([
    ['a new name is saved trimmed', '  Gamma ', [{ projectId: 'p1', name: 'Gamma' }], 'Gamma'],
    ['the same name is not sent', 'Alpha ', [], 'Alpha'],
    ['a blank name is not sent', '   ', [], 'Alpha'],
  ])('rename: %s', async (_name, typed, calls, shown) => {
    serve([alpha]);
    bridge.answer('rename_project', true);
    render(<WorkspaceSidebar />);
    fireEvent.contextMenu(await screen.findByText('Alpha'));
    await userEvent.click(screen.getByRole('menuitem', { name: 'Rename' }));
    expect(screen.getByRole('dialog', { name: 'Rename project' })).toBeInTheDocument();
    const input = screen.getByTestId('project-rename-input');
    expect(input).toHaveValue('Alpha');
    await userEvent.clear(input);
    if (typed.trim() !== '') await userEvent.type(input, typed);
    else fireEvent.change(input, { target: { value: typed } });
    await userEvent.click(screen.getByTestId('project-rename-save'));
    expect(screen.queryByRole('dialog')).toBeNull();
    await waitFor(() => expect(bridge.callsOf('rename_project')).toEqual(calls));
    expect(await screen.findByText(shown)).toBeInTheDocument();
  });

  it('"Open in File Manager" opens the project folder, and says so when it cannot', async () => {
    serve([alpha]);
    bridge.answer('plugin:opener|open_path', null);
    render(<WorkspaceSidebar />);
    fireEvent.contextMenu(await screen.findByText('Alpha'));
    await userEvent.click(screen.getByRole('menuitem', { name: 'Open in File Manager' }));
    expect(bridge.callsOf('plugin:opener|open_path')).toEqual([{ path: '/src/alpha' }]);

    bridge.fail('plugin:opener|open_path', 'No application can open /src/alpha');
    fireEvent.contextMenu(screen.getByText('Alpha'));
    await userEvent.click(screen.getByRole('menuitem', { name: 'Open in File Manager' }));
    await waitFor(() =>
      expect(useNotificationsStore.getState().notifications[0]).toMatchObject({
        level: 'error',
        title: 'Failed to open folder',
        body: 'No application can open /src/alpha',
      }),
    );
  });

  it.each([
    ['removed: the tabs of all its workspaces close', true, ['other']],
    ['refused: every tab stays', false, ['w1', 'w2', 'other']],
  ])('remove from sidebar, %s', async (_name, answer, left) => {
    serve([alpha]);
    bridge.answer('list_workspaces', [workspaceRow('w1', null), workspaceRow('w2', '/wt/b')]);
    bridge.answer('remove_project', answer);
    const tabs = useTabsStore.getState();
    tabs.addTab('w1');
    tabs.addTab('w2');
    tabs.addTab('other');
    render(<WorkspaceSidebar />);
    fireEvent.contextMenu(await screen.findByText('Alpha'));
    await userEvent.click(screen.getByRole('menuitem', { name: 'Remove from Sidebar' }));
    await waitFor(() => expect(bridge.callsOf('remove_project')).toEqual([{ projectId: 'p1' }]));
    await act(async () => {});
    expect(useTabsStore.getState().tabs.map((t) => t.workspaceId)).toEqual(left);
    expect(sidebar().projects).toHaveLength(answer ? 0 : 1);
  });

  it('shows setup issues grouped by category, and nothing when detection fails', async () => {
    serve([alpha, beta]);
    bridge.on('detect_setup', (args) => {
      if (args.projectPath === '/src/beta') throw 'no';
      return [
        {
          category: 'runtime',
          priority: 'required',
          title: 'Install node',
          description: 'd1',
          action: 'apt install nodejs',
        },
        { category: 'env', priority: 'other', title: 'Copy .env', description: 'd2', action: null },
        { category: 'runtime', priority: 'recommended', title: 'Pin node', description: 'd3', action: null },
      ];
    });
    seedSidebarStores({ selectedProjectId: 'p2' });
    render(<WorkspaceSidebar />);
    const dots = await screen.findAllByRole('button', { name: 'Setup issues detected — click to view' });
    expect(dots).toHaveLength(1);
    await userEvent.click(dots[0]!);
    const popover = screen.getByRole('dialog', { name: 'Setup issues detected' });
    expect(
      within(popover)
        .getAllByRole('heading')
        .map((h) => h.textContent),
    ).toEqual(['runtime', 'env']);
    expect(within(popover).getByLabelText('Required')).toBeInTheDocument();
    expect(within(popover).getByLabelText('Recommended')).toBeInTheDocument();
    expect(within(popover).getByLabelText('Optional')).toBeInTheDocument();
    expect(within(popover).getByRole('button', { name: 'Run: apt install nodejs' })).toBeInTheDocument();
    // Selecting is not what a click on the dot does.
    expect(sidebar().selectedProjectId).toBe('p2');
    await userEvent.click(dots[0]!);
    expect(screen.queryByRole('dialog', { name: 'Setup issues detected' })).toBeNull();
    await userEvent.click(dots[0]!);
    await userEvent.keyboard('{Escape}');
    expect(screen.queryByRole('dialog', { name: 'Setup issues detected' })).toBeNull();
  });
});

describe('workspaces', () => {
  function withWorkspaces(rows = [workspaceRow('w1', null, 'main'), workspaceRow('w2', '/wt/feat', 'feat')]) {
    serve([alpha]);
    seedSidebarStores({ selectedProjectId: 'p1' });
    bridge.answer('list_workspaces', rows);
    return render(<WorkspaceSidebar />);
  }

  it('a project expanded without workspaces gets one named after its folder branch', async () => {
    serve([alpha]);
    bridge.answer('list_workspaces', []);
    bridge.answer('get_changes_status', { branch: 'trunk' });
    bridge.on('create_workspace', (args) => workspaceRow('new', null, args.name as string));
    render(<WorkspaceSidebar />);
    await userEvent.click(await screen.findByText('Alpha'));
    expect(await screen.findByText('trunk', { selector: '[data-workspace-name]' })).toBeInTheDocument();
    expect(bridge.callsOf('create_workspace')).toEqual([
      { projectId: 'p1', name: 'trunk', branch: 'trunk', worktreeId: null },
    ]);
  });

  it('a click switches and marks the workspace', async () => {
    withWorkspaces();
    bridge.on('switch_workspace', () => workspaceRow('w2', '/wt/feat'));
    const row = await screen.findByText('feat', { selector: '[data-workspace-name]' });
    await userEvent.click(row);
    await waitFor(() => expect(useWorkspaceStore.getState().activeWorkspaceId.p1).toBe('w2'));
    expect(row.closest('[role="button"]')).toHaveAttribute('aria-current', 'true');
  });

  it('options on the main checkout do nothing; on a worktree they ask before deleting', async () => {
    withWorkspaces();
    const options = await screen.findAllByRole('button', { name: 'Workspace options' });
    await userEvent.click(options[0]!);
    expect(screen.queryByRole('alertdialog')).toBeNull();
    await userEvent.click(options[1]!);
    expect(screen.getByRole('alertdialog')).toHaveTextContent(
      "Delete 'feat'? Removes the git worktree and its tab history. This cannot be undone.",
    );
    await userEvent.click(screen.getByRole('button', { name: 'Cancel' }));
    expect(screen.queryByRole('alertdialog')).toBeNull();
  });

  it.each([
    ['a failed worktree removal keeps the workspace and says why', false],
    ['a removed worktree takes the workspace and its tabs', true],
  ])('%s', async (_name, removes) => {
    if (removes) bridge.answer('git_worktree_remove', null).answer('delete_workspace_cmd', true);
    else bridge.fail('git_worktree_remove', "fatal: 'feat' contains modified files");
    useTabsStore.getState().addTab('w2');
    withWorkspaces();
    const options = await screen.findAllByRole('button', { name: 'Workspace options' });
    await userEvent.click(options[1]!);
    await userEvent.click(screen.getByRole('button', { name: 'Delete' }));
    await waitFor(() =>
      expect(bridge.callsOf('git_worktree_remove')).toEqual([
        { repoPath: '/src/alpha', worktreePath: '/wt/feat', force: false },
      ]),
    );
    if (removes) {
      await waitFor(() => expect(screen.queryByRole('alertdialog')).toBeNull());
      expect(useWorkspaceStore.getState().workspacesByProject.p1!.map((w) => w.id)).toEqual(['w1']);
      expect(useTabsStore.getState().tabs).toEqual([]);
    } else {
      expect(await screen.findByText(/Could not remove the worktree: fatal/)).toBeInTheDocument();
      expect(bridge.callsOf('delete_workspace_cmd')).toEqual([]);
      expect(useWorkspaceStore.getState().workspacesByProject.p1).toHaveLength(2);
      expect(useTabsStore.getState().tabs).toHaveLength(1);
    }
  });

  it.each([
    // Not known to be a repository: no branch.
    ['nothing served', null, null, ['No commits yet'], ['main', 'changed', 'ahead']],
    [
      'commit and changes known',
      { sha: 'abcdef123456', message: 'Fix the thing', author: 'a', date: 'd' },
      { branch: 'main', staged: [{}], unstaged: [], ahead: 2, behind: 1, has_upstream: true },
      ['Fix the thing', 'abcdef1', '1 file changed', '2 ahead · 1 behind'],
      ['No commits yet'],
    ],
  ])('hover card with %s', async (_name, commit, changes, shown, absent) => {
    if (commit !== null) bridge.answer('git_log_one', commit);
    if (changes !== null) bridge.answer('get_changes_status', changes);
    withWorkspaces([workspaceRow('w1', null, 'main')]);
    const name = await screen.findByText('main', { selector: '[data-workspace-name]' });
    vi.useFakeTimers();
    fireEvent.mouseEnter(name);
    act(() => vi.advanceTimersByTime(kHoverCardDelayMs - 1));
    expect(screen.queryByRole('tooltip')).toBeNull();
    act(() => vi.advanceTimersByTime(1));
    expect(screen.getByTestId('hover-card-loading')).toBeInTheDocument();
    vi.useRealTimers();
    const card = await screen.findByRole('tooltip');
    await waitFor(() => expect(within(card).queryByTestId('hover-card-loading')).toBeNull());
    for (const text of shown) expect(card).toHaveTextContent(text);
    for (const text of absent) expect(card).not.toHaveTextContent(text);
    expect(bridge.callsOf('git_log_one')).toEqual([{ repoPath: '/src/alpha' }]);
    fireEvent.mouseLeave(name);
    expect(screen.queryByRole('tooltip')).toBeNull();
  });

  it('leaving the name before the delay cancels the card', async () => {
    withWorkspaces([workspaceRow('w1', null, 'main')]);
    const name = await screen.findByText('main', { selector: '[data-workspace-name]' });
    vi.useFakeTimers();
    fireEvent.mouseEnter(name);
    act(() => vi.advanceTimersByTime(100));
    fireEvent.mouseLeave(name);
    act(() => vi.advanceTimersByTime(kHoverCardDelayMs));
    expect(screen.queryByRole('tooltip')).toBeNull();
    expect(bridge.callsOf('git_log_one')).toEqual([]);
  });
});

describe('new workspace dialog', () => {
  async function openDialog() {
    serve([alpha]);
    seedSidebarStores({ selectedProjectId: 'p1' });
    bridge.answer('list_workspaces', [workspaceRow('w1', null, 'main')]);
    render(<WorkspaceSidebar />);
    await userEvent.click(await screen.findByRole('button', { name: '+ New workspace' }));
    return screen.getByRole('dialog');
  }

  it('derives the path beside the project folder and shows a failure', async () => {
    bridge.fail('create_workspace_with_worktree', 'branch exists');
    const dialog = await openDialog();
    const create = within(dialog).getByRole('button', { name: 'Create Workspace' });
    expect(create).toBeDisabled();
    expect(within(dialog).getByLabelText('Create new branch from current HEAD')).toBeChecked();
    await userEvent.type(within(dialog).getByLabelText('Branch name'), ' feat/x ');
    expect(within(dialog).getByLabelText('Worktree path')).toHaveValue('/src/feat/x');
    await userEvent.click(create);
    expect(await within(dialog).findByRole('alert')).toHaveTextContent(
      'Could not create worktree: branch exists. Check that the path is writable and the branch name is valid.',
    );
    expect(bridge.callsOf('create_workspace_with_worktree')).toEqual([
      {
        projectId: 'p1',
        name: 'feat/x',
        branch: 'feat/x',
        repoPath: '/src/alpha',
        worktreePath: '/src/feat/x',
        createBranch: true,
      },
    ]);
    await userEvent.clear(within(dialog).getByLabelText('Branch name'));
    expect(within(dialog).getByLabelText('Worktree path')).toHaveValue('');
  });

  it('on success reports it, reloads the workspaces and closes; the next opening starts empty', async () => {
    const track = vi.spyOn(analytics, 'track');
    bridge.on('create_workspace_with_worktree', () => workspaceRow('w2', '/src/b', 'b'));
    const dialog = await openDialog();
    const before = bridge.callsOf('list_workspaces').length;
    await userEvent.type(within(dialog).getByLabelText('Branch name'), 'b');
    await userEvent.click(within(dialog).getByRole('button', { name: 'Create Workspace' }));
    await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
    expect(track).toHaveBeenCalledWith('worktree_created');
    expect(bridge.callsOf('list_workspaces').length).toBe(before + 1);
    expect(useWorkspaceStore.getState().activeWorkspaceId.p1).toBe('w1');
    await userEvent.click(screen.getByRole('button', { name: '+ New workspace' }));
    expect(screen.getByLabelText('Branch name')).toHaveValue('');
  });
});

describe('files section', () => {
  it.each([
    ['no project: the hint', null, null],
    ['the active worktree', 'p1', '/wt/feat'],
    ['the project folder for the main checkout', 'p1', null],
  ])('%s', async (_name, selected, worktree) => {
    serve(selected === null ? [] : [alpha]);
    bridge.answer('list_workspaces', [workspaceRow('w1', worktree)]);
    seedSidebarStores({ selectedProjectId: selected });
    render(<WorkspaceSidebar />);
    if (selected === null) {
      expect(await screen.findByText('Select a project to browse its files.')).toBeInTheDocument();
      return;
    }
    await waitFor(() => expect(useWorkspaceStore.getState().activeWorkspaceId.p1).toBe('w1'));
    expect(screen.getByTestId('file-tree-panel')).toHaveAttribute('data-root', worktree ?? '/src/alpha');
    expect(screen.getByTestId('file-tree-panel')).toHaveAttribute('data-repo', '/src/alpha');
  });
});

describe('folders the watch limit leaves out', () => {
  const limit = 'the system allows 4 watches (fs.inotify.max_user_watches)';
  const leftOut = (path: string) => ({ path, error: limit, unwatched: true });

  afterEach(() => {
    resetUnwatchedFolders();
    useEditorBuffersStore.setState(useEditorBuffersStore.getInitialState(), true);
  });

  it('tells once per project and raises file changes on the user actions while folders are left out', async () => {
    serve([alpha, beta]);
    useEditorBuffersStore.getState().openBuffer('/src/alpha/deep/a.ts', 'x');
    useEditorBuffersStore.getState().openBuffer('/src/alphabet/b.ts', 'x');
    render(<WorkspaceSidebar />);
    await waitFor(() => expect(bridge.listenerCount('fs:watch-error')).toBe(1));
    const changed: unknown[] = [];
    renderHook(() => useBroadcast<unknown>('fs:changed', (payload) => changed.push(payload)));

    // An overflowed queue is reloaded by its own event: nothing to tell, nothing to redo.
    act(() =>
      bridge.emit('fs:watch-error', {
        path: '/src/alpha',
        error: 'file watcher event queue overflowed',
        unwatched: false,
      }),
    );
    fireEvent.focus(window);
    expect(changed).toEqual([]);

    act(() => {
      bridge.emit('fs:watch-error', leftOut('/src/alpha'));
      bridge.emit('fs:watch-error', leftOut('/src/alpha'));
      bridge.emit('fs:watch-error', leftOut('/src/beta'));
    });
    const titles = useNotificationsStore.getState().notifications.map((n) => n.title);
    expect(titles.filter((t) => t.startsWith('Some folders'))).toEqual([
      `Some folders of Beta are not watched: ${limit}`,
      `Some folders of Alpha are not watched: ${limit}`,
    ]);

    fireEvent.focus(window);
    expect(changed).toEqual([['/src/alpha', '/src/beta', '/src/alpha/deep/a.ts']]);
    // Actions in quick succession read the folders once.
    act(() => commandFinishedListeners.forEach((listener) => listener('s1')));
    expect(changed).toHaveLength(1);
    vi.spyOn(Date, 'now').mockReturnValue(Date.now() + kUnwatchedRefreshGapMs);
    act(() => commandFinishedListeners.forEach((listener) => listener('s1')));
    expect(changed).toHaveLength(2);
    // The views read again as on any file change.
    await waitFor(() => expect(bridge.callsOf('list_project_tree').length).toBeGreaterThan(0));
  });
});
