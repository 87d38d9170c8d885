import { act, render, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { toast } from 'sonner';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { analytics } from '../analytics/analytics';
import { useNotificationsStore } from '../notifications/notifications-store';
import { useSidebarStore, type ProjectItem } from '../sidebar/sidebar-store';
import { resetSidebarStores, seedProject } from '../sidebar/store-seed';
import type { FakeBridge } from '../test/fakeBridge';
import { installFakeBridge } from '../test/installFake';
import { AddProjectWizard } from './AddProjectWizard';
import { runAction } from './SetupReview';
import { lastPathSegment } from '../app/path-name';
import { defaultCloneFolder } from './folder-names';
import { useProjectWizardStore } from './project-wizard-store';
import { useTabsStore, type Pane } from '../tabs/tabs-store';
import { TerminalRegistry } from '../terminal/terminal-registry';

const row = (id: string, name: string, path: string) => ({
  id,
  name,
  main_repo_path: path,
  color: '#6366f1',
  tab_order: 0,
  last_opened_at: 1,
  created_at: 1,
});

let bridge: FakeBridge;

beforeEach(() => {
  bridge = installFakeBridge();
  resetSidebarStores();
  useProjectWizardStore.getState().resetWizard();
  useNotificationsStore.getState().clear();
});

async function openAt(mode: string) {
  render(<AddProjectWizard />);
  act(() => useProjectWizardStore.getState().openWizard());
  await userEvent.click(screen.getByRole('button', { name: new RegExp(mode) }));
}

/** The wizard at its last step, reviewing the folder at `path`. */
function openReview(path: string) {
  render(<AddProjectWizard />);
  act(() => {
    const w = useProjectWizardStore.getState();
    w.openWizard();
    w.setFormField('createdProjectPath', path);
    w.setStep(2);
  });
}

describe('the first step', () => {
  it.each([
    ['no project yet', [], 'Choose how you want to add your first project.'],
    ['a project already', [seedProject('p1', '/one')], 'Choose how you want to add a project.'],
  ])('with %s says what it adds', (_name, projects, text) => {
    useSidebarStore.getState().setProjects(projects);
    render(<AddProjectWizard />);
    act(() => useProjectWizardStore.getState().openWizard());
    expect(screen.getByText(text)).toBeInTheDocument();
  });
});

describe('folder names', () => {
  it.each([
    ['https://example.com/team/tool.GIT', 'tool'],
    ['team/tool.git', 'tool'],
    ['git@example.com:team/tool.git', 'tool'],
    ['https://example.com/team/', ''],
    ['', ''],
  ])('a clone of %j defaults to %j', (url, folder) => expect(defaultCloneFolder(url)).toBe(folder));

  it('takes the last segment of either separator', () => {
    expect(lastPathSegment('/home/u/src/tool/')).toBe('tool');
    expect(lastPathSegment('C:\\work\\app')).toBe('app');
  });
});

describe('open mode', () => {
  it('adds the picked folder with its git state, selects it and reviews its setup', async () => {
    const track = vi.spyOn(analytics, 'track');
    bridge
      .answer('plugin:dialog|open', '/home/u/src/tool')
      .answer('get_git_status', { branch: 'dev', changed_files: [{}, {}], is_git_repo: true })
      .on('add_project', (args) => row('p1', args.name as string, args.path as string))
      .answer('detect_setup', [
        { category: 'runtime', priority: 'required', title: 'Install Go', description: 'd', action: null },
        { category: 'build', priority: 'other', title: 'Build', description: 'd', action: 'make' },
        {
          category: 'runtime',
          priority: 'recommended',
          title: 'Docs',
          description: 'd',
          action: 'https://x.test/',
        },
      ]);
    await openAt('Select a project from a folder');
    expect(screen.getByRole('heading', { name: 'Configure' })).toBeInTheDocument();
    await userEvent.click(screen.getByRole('button', { name: 'Browse for folder' }));
    await waitFor(() => expect(screen.getByLabelText('Project Name')).toHaveValue('tool'));
    await userEvent.click(screen.getByRole('button', { name: 'Add Project' }));

    await screen.findByRole('heading', { name: 'Review setup' });
    // The pressed button went with the form; the dialog keeps the keyboard.
    expect(screen.getByRole('dialog')).toContainElement(document.activeElement as HTMLElement);
    expect(bridge.callsOf('add_project')[0]).toEqual({ name: 'tool', path: '/home/u/src/tool' });
    const added: ProjectItem = {
      id: 'p1',
      name: 'tool',
      mainRepoPath: '/home/u/src/tool',
      color: '#6366f1',
      tabOrder: 0,
      gitBranch: 'dev',
      gitChangedCount: 2,
      isGitRepo: true,
    };
    expect(useSidebarStore.getState().projects).toEqual([added]);
    expect(useSidebarStore.getState().selectedProjectId).toBe('p1');
    expect(track).toHaveBeenCalledWith('project_added', { source: 'open' });
    expect(useProjectWizardStore.getState().formData).toEqual({
      createdProjectId: 'p1',
      createdProjectPath: '/home/u/src/tool',
    });

    // Groups in order of first appearance.
    const headings = await screen.findAllByRole('heading', { level: 3 });
    expect(headings.map((h) => h.textContent)).toEqual(['runtime', 'build']);
    expect(within(headings[0]!.parentElement!).getAllByRole('listitem')).toHaveLength(2);
    await userEvent.click(screen.getByRole('button', { name: 'Done' }));
    expect(useProjectWizardStore.getState().isOpen).toBe(false);
  });

  it('refuses a folder that is already a project and adds nothing', async () => {
    useSidebarStore.setState({
      projects: [
        {
          id: 'p0',
          name: 'tool',
          mainRepoPath: '/src/tool',
          color: '#000',
          tabOrder: 0,
          gitBranch: null,
          gitChangedCount: 0,
          isGitRepo: false,
        },
      ],
    });
    bridge.answer('plugin:dialog|open', '/src/tool');
    await openAt('Select a project from a folder');
    await userEvent.click(screen.getByRole('button', { name: 'Browse for folder' }));
    await waitFor(() => expect(screen.getByRole('button', { name: 'Add Project' })).toBeEnabled());
    await userEvent.click(screen.getByRole('button', { name: 'Add Project' }));
    expect(await screen.findByRole('alert')).toHaveTextContent('This folder is already a project');
    expect(bridge.callsOf('add_project')).toHaveLength(0);
  });

  it('treats a failed git status as a folder outside a repository', async () => {
    bridge
      .answer('plugin:dialog|open', '/src/plain')
      .fail('get_git_status', 'not a repository')
      .on('add_project', (args) => row('p2', args.name as string, args.path as string))
      .answer('detect_setup', []);
    await openAt('Select a project from a folder');
    await userEvent.click(screen.getByRole('button', { name: 'Browse for folder' }));
    await waitFor(() => expect(screen.getByRole('button', { name: 'Add Project' })).toBeEnabled());
    await userEvent.click(screen.getByRole('button', { name: 'Add Project' }));
    expect(
      await screen.findByText('No setup steps detected — you’re ready to go.'.replace('’', "'")),
    ).toBeVisible();
    expect(useSidebarStore.getState().projects[0]).toMatchObject({
      isGitRepo: false,
      gitBranch: null,
      gitChangedCount: 0,
    });
  });
});

describe('create mode', () => {
  it('shows a failed folder creation, clears it on edit, then creates the folder and the project', async () => {
    bridge
      .answer('plugin:dialog|open', '/home/u/src')
      .fail('create_directory', 'Permission denied')
      .on('add_project', (args) => row('p3', args.name as string, args.path as string))
      .answer('detect_setup', []);
    await openAt('Create a new project');
    const submit = screen.getByRole('button', { name: 'Create Project' });
    expect(submit).toBeDisabled();
    await userEvent.type(screen.getByLabelText('Project Name'), 'my app');
    await userEvent.click(screen.getByRole('button', { name: 'Browse for folder' }));
    await waitFor(() => expect(submit).toBeEnabled());
    await userEvent.click(submit);
    expect(await screen.findByRole('alert')).toHaveTextContent('Permission denied');
    expect(bridge.callsOf('create_directory')[0]).toEqual({ path: '/home/u/src/my app' });
    expect(bridge.callsOf('add_project')).toHaveLength(0);

    await userEvent.type(screen.getByLabelText('Project Name'), '2');
    expect(screen.queryByRole('alert')).toBeNull();
    bridge.answer('create_directory', null);
    await userEvent.click(submit);
    await screen.findByRole('heading', { name: 'Review setup' });
    expect(bridge.callsOf('add_project')[0]).toEqual({ name: 'my app2', path: '/home/u/src/my app2' });
  });
});

describe('clone mode', () => {
  it('derives the folder, clones into it and adds the clone as a repository', async () => {
    const track = vi.spyOn(analytics, 'track');
    bridge
      .answer('plugin:dialog|open', '/src')
      .on('git_clone', (args) => args.destPath)
      .on('add_project', (args) => row('p4', args.name as string, args.path as string))
      .answer('detect_setup', []);
    await openAt('Clone Repository');
    await userEvent.type(screen.getByLabelText('Repository URL'), 'https://example.com/team/tool.git');
    expect(screen.getByText('Defaults to tool')).toBeInTheDocument();
    await userEvent.click(screen.getByRole('button', { name: 'Browse for folder' }));
    await waitFor(() => expect(screen.getByRole('button', { name: 'Clone' })).toBeEnabled());
    await userEvent.click(screen.getByRole('button', { name: 'Clone' }));
    await screen.findByRole('heading', { name: 'Review setup' });
    expect(bridge.callsOf('git_clone')[0]).toEqual({
      repoUrl: 'https://example.com/team/tool.git',
      destPath: '/src/tool',
    });
    expect(bridge.callsOf('add_project')[0]).toEqual({ name: 'tool', path: '/src/tool' });
    expect(useSidebarStore.getState().projects[0]).toMatchObject({ isGitRepo: true, gitBranch: null });
    expect(track).toHaveBeenCalledWith('project_added', { source: 'clone' });
  });
});

describe('review and the frame', () => {
  it('opens links and copies commands, noting each in the list without a toast', async () => {
    const writeText = vi.fn().mockResolvedValue(undefined);
    Object.defineProperty(navigator, 'clipboard', { value: { writeText }, configurable: true });
    bridge.answer('plugin:opener|open_url', null).answer('detect_setup', [
      { category: 'env', priority: 'optional', title: 'Link', description: 'd', action: 'https://x.test/' },
      { category: 'env', priority: 'optional', title: 'Cmd', description: 'd', action: 'go mod download' },
    ]);
    openReview('/src/x');
    await userEvent.click(await screen.findByRole('button', { name: 'Open link' }));
    await userEvent.click(screen.getByRole('button', { name: 'Copy command' }));
    await waitFor(() =>
      expect(useNotificationsStore.getState().notifications.map((n) => [n.level, n.title, n.body])).toEqual(
        expect.arrayContaining([
          ['info', 'Opening link', 'https://x.test/'],
          ['success', 'Command copied', 'go mod download'],
        ]),
      ),
    );
    expect(bridge.callsOf('plugin:opener|open_url')[0]).toEqual({ url: 'https://x.test/' });
    expect(writeText).toHaveBeenCalledWith('go mod download');
  });

  it('says so when the review has no path or the detection fails', async () => {
    render(<AddProjectWizard />);
    act(() => {
      useProjectWizardStore.getState().openWizard();
      useProjectWizardStore.getState().setStep(2);
    });
    expect(screen.getByRole('alert')).toHaveTextContent(
      'No project path found. Please try creating the project again.',
    );
    bridge.fail('detect_setup', '');
    act(() => useProjectWizardStore.getState().setFormField('createdProjectPath', '/src/x'));
    expect(await screen.findByRole('alert')).toHaveTextContent('Failed to detect project setup.');
  });

  it.each([
    ['Escape', () => userEvent.keyboard('{Escape}')],
    ['Done', () => userEvent.click(screen.getByRole('button', { name: 'Done' }))],
  ])("after the review, %s gives the keyboard to the focused pane's terminal", async (_how, close) => {
    const focus = vi.spyOn(TerminalRegistry, 'focus').mockImplementation(() => {});
    useTabsStore.setState({ focusedPaneId: 'pane-1', panes: { 'pane-1': { sessionId: 's1' } as Pane } });
    bridge.answer('detect_setup', []);
    openReview('/src/x');
    await screen.findByText(/ready to go/);
    await close();
    expect(screen.queryByRole('dialog')).toBeNull();
    await waitFor(() => expect(focus).toHaveBeenCalledWith('s1'));
    focus.mockRestore();
  });

  it('closes by Escape and opens again at the first step with no mode', async () => {
    await openAt('Clone Repository');
    await userEvent.keyboard('{Escape}');
    expect(screen.queryByRole('dialog')).toBeNull();
    act(() => useProjectWizardStore.getState().openWizard());
    expect(screen.getByRole('heading', { name: 'Create Project' })).toBeInTheDocument();
    expect(useProjectWizardStore.getState().mode).toBeNull();
  });
});

describe('setup actions', () => {
  it.each([
    ['a link the opener refuses', 'https://example.com/setup', 'Failed to open link'],
    ['a command the clipboard refuses', 'npm install', 'Failed to copy command'],
  ])('%s is shown as a toast, not only listed', async (_name, action, title) => {
    installFakeBridge().fail('plugin:opener|open_url', 'no browser');
    vi.stubGlobal('navigator', { clipboard: { writeText: () => Promise.reject(new Error('denied')) } });
    const warning = vi.spyOn(toast, 'warning');
    await runAction(action);
    vi.unstubAllGlobals();
    await vi.waitFor(() => expect(warning).toHaveBeenCalledWith(title, expect.anything()));
    expect(useNotificationsStore.getState().notifications[0]).toMatchObject({ level: 'warning', title });
  });
});
