import { act, render, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { analytics } from '../analytics/analytics';
import { buildKeyActionContext, dispatchGlobalKeydown } from '../app/global-keys';
import { registerSurfaceActions } from '../app/surface-actions';
import { DiscardAllConfirm } from './DiscardAllConfirm';
import { buildBindings, useKeybindingsStore } from '../keybindings/keybindings-store';
import { findPaletteAction } from '../keybindings/palette-actions';
import { kNonUtf8Reason, kNonUtf8Title } from '../app/non-utf8';
import { useNotificationsStore } from '../notifications/notifications-store';
import { useSettingsStore } from '../settings/settings-store';
import { resetSidebarStores, seedProject, seedSidebarStores } from '../sidebar/store-seed';
import { useSidebarStore } from '../sidebar/sidebar-store';
import { useTabsStore } from '../tabs/tabs-store';
import type { FakeBridge } from '../test/fakeBridge';
import { installFakeBridge } from '../test/installFake';
import { commandFinishedListeners } from '../terminal/terminal-hooks';
import { DiscardConfirmDialog } from './DiscardConfirmDialog';
import { GitChangesPanel } from './GitChangesPanel';
import { kStatusDebounceMs, useGitFollow } from './git-follow';
import { useGitStore } from './git-store';
import { GitToolbarRow } from './GitToolbarRow';

let bridge: FakeBridge;
const git = () => useGitStore.getState();
const notes = () => useNotificationsStore.getState().notifications.map((n) => [n.level, n.title, n.body]);

function status(extra: Record<string, unknown> = {}) {
  return {
    branch: 'feat',
    is_git_repo: true,
    is_detached: false,
    staged: [],
    unstaged: [],
    ahead: 0,
    behind: 0,
    has_upstream: true,
    conflicts: [],
    operation: null,
    ...extra,
  };
}

const branchRow = (name: string, current = false, remote = false) => ({
  name,
  is_current: current,
  is_remote: remote,
  upstream: null,
});

function serveRepo(answer: Record<string, unknown> = {}) {
  bridge
    .answer('git_clear_status_cache', null)
    .answer('get_changes_status', status(answer))
    .answer('git_list_branches', [
      branchRow('feat', true),
      branchRow('main'),
      branchRow('origin/main', false, true),
    ])
    .answer('git_get_pr_status', null);
}

let unregisterSurfaceActions: () => void = () => {};

/** What the sidebar's start-up runs for the git store, shown or not. */
function GitFollower() {
  useGitFollow();
  return null;
}

function renderPanel() {
  return render(
    <>
      <GitFollower />
      <GitToolbarRow mirrored={false} />
      <GitChangesPanel />
      <DiscardConfirmDialog />
    </>,
  );
}

beforeEach(() => {
  bridge = installFakeBridge();
  resetSidebarStores();
  useGitStore.setState(useGitStore.getInitialState(), true);
  useNotificationsStore.setState({ notifications: [], unreadCount: 0 });
  seedSidebarStores({ projects: [seedProject('p1', '/repo')], selectedProjectId: 'p1' });
  // The panel's palette and key actions, as the frame registers them.
  unregisterSurfaceActions = registerSurfaceActions();
});

afterEach(() => {
  unregisterSurfaceActions();
  vi.useRealTimers();
});

describe('git panel states', () => {
  it.each<[string, () => void, string]>([
    [
      'a folder that is no repository',
      () => serveRepo({ is_git_repo: false, branch: '' }),
      'Not a git repository',
    ],
    ['a clean repository', () => serveRepo(), 'No changes detected'],
  ])('shows %s', async (_name, serve, text) => {
    serve();
    renderPanel();
    expect(await screen.findByText(text)).toBeInTheDocument();
    expect(screen.queryByTestId('git-toolbar-row') !== null).toBe(text !== 'Not a git repository');
  });

  it('shows nothing and forgets the repository without a selected project', async () => {
    serveRepo();
    useSidebarStore.setState({ selectedProjectId: null });
    renderPanel();
    expect(screen.getByTestId('git-changes-panel')).toBeEmptyDOMElement();
    expect(git().repoPath).toBeNull();
  });

  it('shows a detached HEAD on the branch button', async () => {
    serveRepo({ is_detached: true, branch: 'HEAD' });
    renderPanel();
    expect(await screen.findByRole('button', { name: 'Branch' })).toHaveTextContent('(detached)');
  });

  it('reads the repository again only when its folder changes', async () => {
    serveRepo();
    renderPanel();
    await screen.findByText('No changes detected');
    // The sidebar rewrites the project list on every file change.
    act(() => useSidebarStore.setState({ projects: [seedProject('p1', '/repo', { gitChangedCount: 3 })] }));
    act(() => useSidebarStore.setState({ projects: [seedProject('p1', '/repo', { gitChangedCount: 4 })] }));
    expect(bridge.callsOf('git_list_branches')).toHaveLength(1);
    act(() => useSidebarStore.setState({ projects: [seedProject('p1', '/other')] }));
    await waitFor(() =>
      expect(bridge.callsOf('git_list_branches')).toEqual([{ repoPath: '/repo' }, { repoPath: '/other' }]),
    );
  });

  it('merges a burst of file changes into one status refresh', async () => {
    vi.useFakeTimers({ shouldAdvanceTime: true });
    serveRepo();
    renderPanel();
    await screen.findByText('No changes detected');
    await waitFor(() => expect(bridge.listenerCount('fs:changed')).toBe(1));
    const before = bridge.callsOf('get_changes_status').length;
    for (let i = 0; i < 5; i++) {
      act(() => bridge.emit('fs:changed', ['/repo/a']));
      vi.advanceTimersByTime(kStatusDebounceMs - 50);
    }
    expect(bridge.callsOf('get_changes_status')).toHaveLength(before);
    await act(async () => vi.advanceTimersByTime(60));
    // The status cache may predate the change: it is cleared first.
    await waitFor(() => expect(bridge.callsOf('get_changes_status')).toHaveLength(before + 1));
    expect(bridge.callsOf('git_clear_status_cache')).toEqual([{ repoPath: '/repo' }]);
  });
});

describe('following the selected project', () => {
  it('follows a new selection with no panel shown, and drops an answer for the folder before', async () => {
    // The first folder's status answers only after the second folder is chosen.
    let release: () => void = () => {};
    bridge.on('get_changes_status', (args) =>
      args.repoPath === '/repo'
        ? new Promise(
            (r) =>
              (release = () => r(status({ branch: 'old', staged: [{ path: 'a', status: 'modified' }] }))),
          )
        : status({ branch: 'trunk' }),
    );
    render(<GitFollower />);
    await waitFor(() => expect(bridge.callsOf('get_changes_status')).toHaveLength(1));
    act(() =>
      useSidebarStore.setState({
        projects: [seedProject('p1', '/repo'), seedProject('p2', '/other')],
        selectedProjectId: 'p2',
      }),
    );
    await waitFor(() => expect(git().branch).toBe('trunk'));
    await act(async () => release());
    expect([git().repoPath, git().branch, git().staged]).toEqual(['/other', 'trunk', []]);
  });

  it('a failed status read empties the lists and says why in the panel', async () => {
    serveRepo({ unstaged: [{ path: 'a.txt', status: 'modified' }] });
    renderPanel();
    await screen.findByTestId('unstaged-row');
    bridge.fail('get_changes_status', 'Path does not exist: /repo');
    await act(() => git().refreshStatus());
    expect(screen.getByRole('alert')).toHaveTextContent('Path does not exist: /repo');
    expect(screen.queryByTestId('unstaged-row')).toBeNull();
    expect(git().branch).toBeNull();
  });

  it('reads the status again after a pane marks a command end', async () => {
    serveRepo();
    render(<GitFollower />);
    await waitFor(() => expect(git().isGitRepo).toBe(true));
    const before = bridge.callsOf('get_changes_status').length;
    act(() => commandFinishedListeners.forEach((listener) => listener('s1')));
    await waitFor(() => expect(bridge.callsOf('get_changes_status')).toHaveLength(before + 1), {
      timeout: kStatusDebounceMs + 1000,
    });
    expect(bridge.callsOf('git_clear_status_cache')).toEqual([{ repoPath: '/repo' }]);
  });
});

describe('changes and commit', () => {
  const changed = {
    staged: [{ path: 'src/a.ts', status: 'modified' }],
    unstaged: [
      { path: 'src/a.ts', status: 'modified' },
      { path: 'new.txt', status: 'added' },
    ],
  };

  it('lists a file changed again after staging in both lists; its staged row only unstages', async () => {
    serveRepo(changed);
    renderPanel();
    const stagedRow = await screen.findByTestId('staged-row');
    expect(
      within(stagedRow)
        .getAllByRole('button')
        .map((b) => b.getAttribute('aria-label')),
    ).toEqual(['Unstage file']);
    expect(stagedRow).toHaveTextContent('a.ts');
    expect(stagedRow).toHaveTextContent('src');
    expect(screen.getAllByTestId('unstaged-row').map((r) => r.dataset.path)).toEqual(['src/a.ts', 'new.txt']);
    expect(screen.getByText('1 staged')).toBeInTheDocument();
  });

  it('keeps Commit off for a blank message, and Ctrl+Enter with it', async () => {
    serveRepo(changed);
    renderPanel();
    const box = await screen.findByPlaceholderText('Commit message...');
    await userEvent.type(box, '   ');
    expect(screen.getByRole('button', { name: 'Commit' })).toBeDisabled();
    await userEvent.keyboard('{Control>}{Enter}{/Control}');
    expect(bridge.callsOf('git_commit')).toEqual([]);
  });

  it('commits with Ctrl+Enter, empties the box and reads status and branches again', async () => {
    serveRepo(changed);
    bridge.answer('git_commit', '{"oid":"abc"}');
    renderPanel();
    const box = await screen.findByPlaceholderText('Commit message...');
    await userEvent.type(box, ' fix it');
    const statusCalls = bridge.callsOf('get_changes_status').length;
    await userEvent.keyboard('{Control>}{Enter}{/Control}');
    await waitFor(() => expect(git().commitMessage).toBe(''));
    expect(bridge.callsOf('git_commit')).toEqual([{ repoPath: '/repo', message: ' fix it' }]);
    expect(bridge.callsOf('get_changes_status').length).toBe(statusCalls + 1);
    expect(bridge.callsOf('git_list_branches')).toHaveLength(2);
  });

  it('keeps the message of a failed commit and says why', async () => {
    serveRepo(changed);
    bridge.fail('git_commit', 'Author identity unknown');
    renderPanel();
    await userEvent.type(await screen.findByPlaceholderText('Commit message...'), 'msg');
    await userEvent.click(screen.getByRole('button', { name: 'Commit' }));
    await waitFor(() => expect(notes()).toEqual([['error', 'Commit failed', 'Author identity unknown']]));
    expect(git().commitMessage).toBe('msg');
  });

  it('stages one hunk of a modified file', async () => {
    serveRepo(changed);
    bridge
      .answer('get_file_diff', {
        path: 'src/a.ts',
        old_path: null,
        status: 'modified',
        additions: 2,
        deletions: 0,
        is_binary: false,
        hunks: [
          { header: '@@ -1,1 +1,2 @@', old_start: 1, old_lines: 1, new_start: 1, new_lines: 2, lines: [] },
          { header: '@@ -9,1 +10,2 @@', old_start: 9, old_lines: 1, new_start: 10, new_lines: 2, lines: [] },
        ],
      })
      .answer('git_stage_hunk', null);
    renderPanel();
    const row = (await screen.findAllByTestId('unstaged-row'))[0]!;
    await userEvent.click(within(row).getByRole('button', { name: 'Show hunks' }));
    await userEvent.click(await screen.findByRole('button', { name: 'Stage hunk 2 of src/a.ts' }));
    await waitFor(() =>
      expect(bridge.callsOf('git_stage_hunk')).toEqual([
        { repoPath: '/repo', filePath: 'src/a.ts', hunkIndex: 1 },
      ]),
    );
  });

  it('says a failed hunk read, not "No hunks to stage"', async () => {
    serveRepo(changed);
    bridge.fail('get_file_diff', 'object not found');
    renderPanel();
    const row = (await screen.findAllByTestId('unstaged-row'))[0]!;
    await userEvent.click(within(row).getByRole('button', { name: 'Show hunks' }));
    expect(await screen.findByRole('alert')).toHaveTextContent("Couldn't read the hunks: object not found");
    expect(screen.queryByText('No hunks to stage')).toBeNull();
  });

  it('opens the diff of a row in a tab, staged or not', async () => {
    serveRepo(changed);
    const open = vi.spyOn(useTabsStore.getState(), 'openDiffTab').mockImplementation(() => {});
    renderPanel();
    await userEvent.click(await screen.findByTestId('staged-row'));
    screen.getAllByTestId('unstaged-row')[1]!.focus();
    await userEvent.keyboard('{Enter}');
    expect(open.mock.calls).toEqual([
      ['/repo', 'src/a.ts', true],
      ['/repo', 'new.txt', false],
    ]);
  });
});

describe('a stopped merge, rebase or cherry-pick', () => {
  const merging = {
    operation: 'merge',
    staged: [{ path: 'done.txt', status: 'modified' }],
    unstaged: [
      { path: 'src/a.ts', status: 'modified' },
      { path: 'gone.txt', status: 'modified' },
      { path: 'plain.txt', status: 'modified' },
    ],
    conflicts: [
      { path: 'src/a.ts', kind: 'both-modified' },
      { path: 'gone.txt', kind: 'deleted-by-them' },
    ],
  };

  it('marks the conflicted rows, says the merge and keeps Commit off with the reason beside it', async () => {
    serveRepo(merging);
    renderPanel();
    expect(await screen.findByTestId('git-operation')).toHaveTextContent('Merging: 2 unresolved files');
    const rows = screen.getAllByTestId('unstaged-row');
    expect(rows.map((r) => [r.dataset.path, r.dataset.conflict])).toEqual([
      ['src/a.ts', 'both-modified'],
      ['gone.txt', 'deleted-by-them'],
      ['plain.txt', undefined],
    ]);
    expect(within(rows[0]!).getByText('!')).toHaveAttribute('title', 'Conflict: both modified');
    expect(within(rows[1]!).getByText('!')).toHaveAttribute('title', 'Conflict: deleted by them');
    // The hunks of a half-merged file cannot be staged one by one.
    expect(within(rows[0]!).queryByRole('button', { name: 'Show hunks' })).toBeNull();
    expect(within(rows[2]!).getByRole('button', { name: 'Show hunks' })).toBeInTheDocument();

    await userEvent.type(screen.getByPlaceholderText('Commit message...'), 'merge');
    const commit = screen.getByRole('button', { name: 'Commit' });
    expect(commit).toBeDisabled();
    expect(commit).toHaveAccessibleDescription('Resolve 2 conflicted files before committing');
    await userEvent.keyboard('{Control>}{Enter}{/Control}');
    // The palette's commit says why instead of committing.
    act(() => findPaletteAction('git.commit')!.execute(buildKeyActionContext()));
    await waitFor(() =>
      expect(notes()).toEqual([['error', 'Commit failed', 'Resolve 2 conflicted files before committing']]),
    );
    expect(bridge.callsOf('git_commit')).toEqual([]);
  });

  it.each<[string, Record<string, unknown>, string, boolean]>([
    [
      'a rebase stopped on one conflict',
      { operation: 'rebase', unstaged: merging.unstaged.slice(0, 1) },
      'Rebasing: 1 unresolved file',
      false,
    ],
    ['a merge resolved to what HEAD holds', { operation: 'merge' }, 'Merging', true],
    [
      'a cherry-pick with its conflict resolved',
      { operation: 'cherry-pick', staged: merging.staged },
      'Cherry-picking',
      true,
    ],
  ])('%s', async (_name, answer, line, commits) => {
    const conflicts = answer.operation === 'rebase' ? merging.conflicts.slice(0, 1) : [];
    serveRepo({ ...answer, conflicts });
    bridge.answer('git_commit', 'done\n');
    renderPanel();
    expect(await screen.findByTestId('git-operation')).toHaveTextContent(line);
    await userEvent.type(screen.getByPlaceholderText('Commit message...'), 'go on');
    await userEvent.click(screen.getByRole('button', { name: 'Commit' }));
    expect(bridge.callsOf('git_commit')).toHaveLength(commits ? 1 : 0);
    if (!commits) expect(screen.getByText('Resolve 1 conflicted file before committing')).toBeInTheDocument();
  });

  it('says conflicts a stash left without an operation, and a bisect with nothing changed', async () => {
    serveRepo({ unstaged: merging.unstaged.slice(0, 1), conflicts: merging.conflicts.slice(0, 1) });
    const { unmount } = renderPanel();
    expect(await screen.findByTestId('git-operation')).toHaveTextContent('Conflicts: 1 unresolved file');
    unmount();
    useGitStore.setState(useGitStore.getInitialState(), true);
    serveRepo({ operation: 'bisect' });
    renderPanel();
    expect(await screen.findByTestId('git-operation')).toHaveTextContent('Bisecting');
    expect(screen.getByText('No changes detected')).toBeInTheDocument();
  });
});

describe('discard asks first', () => {
  const changed = {
    unstaged: [
      { path: 'src/a.ts', status: 'modified' },
      { path: 'new.txt', status: 'added' },
    ],
  };

  it('names an untracked file, keeps it on Enter, and discards only on Discard', async () => {
    serveRepo(changed);
    bridge.answer('git_discard_file', null);
    renderPanel();
    const row = (await screen.findAllByTestId('unstaged-row'))[1]!;
    await userEvent.click(within(row).getByRole('button', { name: 'Discard changes' }));
    const dialog = screen.getByRole('dialog', { name: "Discard changes to 'new.txt'?" });
    expect(dialog).toHaveTextContent('/repo');
    expect(dialog).toHaveTextContent('The file is untracked and will be deleted.');
    expect(within(dialog).getByRole('button', { name: 'Cancel' })).toHaveFocus();
    await userEvent.keyboard('{Enter}');
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(bridge.callsOf('git_discard_file')).toEqual([]);

    await userEvent.click(within(row).getByRole('button', { name: 'Discard changes' }));
    await userEvent.click(screen.getByRole('button', { name: 'Discard' }));
    await waitFor(() =>
      expect(bridge.callsOf('git_discard_file')).toEqual([{ repoPath: '/repo', filePath: 'new.txt' }]),
    );
    expect(notes()).toEqual([['success', "Discarded changes to 'new.txt'", undefined]]);
  });

  // Discard on a row of a name that is not UTF-8 discarded a file really
  // called "<non-utf8>". The placeholder rows now do nothing and say why.
  it('refuses every action on a placeholder row, while the file really named so is acted on', async () => {
    serveRepo({
      staged: [{ path: '<non-utf8>', status: 'modified', non_utf8: true }],
      unstaged: [
        { path: '<non-utf8>', status: 'modified', non_utf8: true },
        { path: '<non-utf8>', status: 'modified', non_utf8: false },
      ],
    });
    bridge.answer('git_discard_file', null);
    const open = vi.spyOn(useTabsStore.getState(), 'openDiffTab').mockImplementation(() => {});
    renderPanel();
    const [placeholder, real] = await screen.findAllByTestId('unstaged-row');
    const staged = screen.getByTestId('staged-row');
    expect(placeholder).toHaveAccessibleDescription(kNonUtf8Reason);
    expect(real).not.toHaveAccessibleDescription(kNonUtf8Reason);
    await userEvent.click(within(staged).getByRole('button', { name: 'Unstage file' }));
    for (const name of ['Show hunks', 'Discard changes', 'Stage file'])
      await userEvent.click(within(placeholder!).getByRole('button', { name }));
    await userEvent.click(placeholder!);
    staged.focus();
    await userEvent.keyboard('{Enter}');
    // A double click, on the row or a button of it, says it once, as its first click.
    await userEvent.dblClick(placeholder!);
    await userEvent.dblClick(within(placeholder!).getByRole('button', { name: 'Stage file' }));
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(open).not.toHaveBeenCalled();
    for (const cmd of ['git_stage_file', 'git_unstage_file', 'git_discard_file', 'get_file_diff'])
      expect(bridge.callsOf(cmd)).toEqual([]);
    expect(notes()).toEqual(Array(8).fill(['error', `${kNonUtf8Title}: <non-utf8>`, kNonUtf8Reason]));

    await userEvent.click(within(real!).getByRole('button', { name: 'Discard changes' }));
    await userEvent.click(screen.getByRole('button', { name: 'Discard' }));
    await waitFor(() =>
      expect(bridge.callsOf('git_discard_file')).toEqual([{ repoPath: '/repo', filePath: '<non-utf8>' }]),
    );
  });

  it('the palette asks with the repository and the counts before it discards everything', async () => {
    serveRepo(changed);
    bridge
      .answer('get_git_status', {
        is_git_repo: true,
        branch: 'feat',
        changed_files: [
          { path: 'a.txt', status: 'modified' },
          { path: 'b.txt', status: 'new' },
          // A nested repository, listed whole: git's clean keeps it.
          { path: 'vendor/lib/', status: 'new' },
        ],
      })
      .fail('git_discard_all_unstaged', 'error: pathspec did not match');
    renderPanel();
    render(<DiscardAllConfirm />);
    await screen.findAllByTestId('unstaged-row');
    act(() => findPaletteAction('git.discardAll')!.execute(buildKeyActionContext()));
    const dialog = await screen.findByRole('dialog', { name: 'Discard all changes?' });
    expect(dialog).toHaveTextContent('/repo');
    await within(dialog).findByText(/1 file with unstaged changes will be reverted/);
    expect(dialog).toHaveTextContent('1 file not tracked by git will be deleted');
    expect(bridge.callsOf('git_discard_all_unstaged')).toEqual([]);
    await userEvent.click(within(dialog).getByRole('button', { name: 'Discard all' }));
    await waitFor(() =>
      expect(notes()).toEqual([['error', 'Discard failed', 'error: pathspec did not match']]),
    );
  });
});

describe('push, pull and branches', () => {
  it('publishes a branch without an upstream, and reports git’s error', async () => {
    serveRepo({ has_upstream: false });
    bridge.fail('git_push', "fatal: 'origin' does not appear to be a git repository");
    renderPanel();
    const push = await screen.findByRole('button', { name: 'Push' });
    await waitFor(() => expect(push).toHaveAttribute('title', 'Publish branch'));
    await userEvent.click(push);
    await waitFor(() =>
      expect(notes()).toEqual([
        ['error', 'Push failed', "fatal: 'origin' does not appear to be a git repository"],
      ]),
    );
    expect(bridge.callsOf('git_push')).toEqual([{ repoPath: '/repo', setUpstream: true }]);
  });

  it.each<[string, Record<string, unknown>, string, boolean]>([
    ['nothing ahead', { ahead: 0 }, 'Push', true],
    ['two ahead', { ahead: 2 }, 'Push 2 commit(s)', false],
  ])('push with an upstream and %s', async (_name, extra, title, disabled) => {
    serveRepo(extra);
    renderPanel();
    const push = await screen.findByRole('button', { name: 'Push' });
    await waitFor(() => expect(push).toHaveAttribute('title', title));
    expect(push.hasAttribute('disabled')).toBe(disabled);
  });

  it('reports a pull that fails with git’s text', async () => {
    serveRepo({ behind: 3 });
    bridge.fail('git_pull', 'fatal: Not possible to fast-forward, aborting.');
    renderPanel();
    const pull = await screen.findByRole('button', { name: 'Pull' });
    await waitFor(() => expect(pull).toHaveAttribute('title', 'Pull 3 commit(s)'));
    await userEvent.click(pull);
    await waitFor(() =>
      expect(notes()).toEqual([['error', 'Pull failed', 'fatal: Not possible to fast-forward, aborting.']]),
    );
  });

  it('counts a fetch as a git action when a key runs it, not from the palette list', async () => {
    serveRepo();
    bridge.answer('git_fetch', '');
    renderPanel();
    await screen.findByText('No changes detected');
    const track = vi.spyOn(analytics, 'track');
    act(() => findPaletteAction('git.fetch')!.execute(buildKeyActionContext()));
    await waitFor(() => expect(bridge.callsOf('git_fetch')).toHaveLength(1));
    expect(track.mock.calls.filter(([e]) => e === 'git_action')).toEqual([]);
    useKeybindingsStore.setState({
      bindings: buildBindings([{ action_id: 'git.fetch', binding: 'Ctrl+Alt+F' }]),
    });
    const key = new KeyboardEvent('keydown', { key: 'f', ctrlKey: true, altKey: true, cancelable: true });
    act(() => dispatchGlobalKeydown(key, { toggleSidebar() {}, togglePalette() {}, toggleSettings() {} }));
    await waitFor(() => expect(bridge.callsOf('git_fetch')).toHaveLength(2));
    expect(track.mock.calls.filter(([e]) => e === 'git_action')).toEqual([
      ['git_action', { action: 'fetch' }],
    ]);
    expect(notes()).toEqual([
      ['success', 'Fetched', undefined],
      ['success', 'Fetched', undefined],
    ]);
  });

  it('creates a branch with the prefix glued on', async () => {
    serveRepo();
    bridge.answer('git_create_branch', null);
    useSettingsStore.setState({ gitBranchPrefix: 'feature/' });
    renderPanel();
    await screen.findByText('No changes detected');
    act(() => git().setShowBranchCreate(true));
    const field = await screen.findByPlaceholderText('New branch name...');
    expect(screen.getByText('Prefix: feature/')).toBeInTheDocument();
    await userEvent.type(field, ' x {Enter}');
    await waitFor(() =>
      expect(bridge.callsOf('git_create_branch')).toEqual([{ repoPath: '/repo', name: 'feature/x' }]),
    );
    await waitFor(() => expect(screen.queryByRole('dialog', { name: 'Branches' })).toBeNull());
    expect(git().showBranchCreate).toBe(false);
  });

  it('filters branches, lists remote ones apart, and reports a failed switch', async () => {
    serveRepo();
    bridge.fail('git_switch_branch', 'error: Your local changes would be overwritten by checkout');
    renderPanel();
    await userEvent.click(await screen.findByRole('button', { name: 'Branch' }));
    const popover = screen.getByRole('dialog', { name: 'Branches' });
    expect(
      within(popover)
        .getAllByRole('option')
        .map((o) => o.dataset.branch),
    ).toEqual(['feat', 'main', 'origin/main']);
    expect(within(popover).getByText('Remote')).toBeInTheDocument();
    expect(within(popover).getAllByRole('option')[2]).toHaveTextContent('main (remote)');
    expect(within(popover).getAllByRole('option')[0]).toHaveAttribute('aria-selected', 'true');
    await userEvent.type(within(popover).getByPlaceholderText('Filter branches...'), 'zzz');
    expect(within(popover).getByText('No branches found')).toBeInTheDocument();
    await userEvent.clear(within(popover).getByPlaceholderText('Filter branches...'));
    await userEvent.click(within(popover).getAllByRole('option')[1]!);
    await waitFor(() =>
      expect(notes()).toEqual([
        ['error', "Could not switch to 'main'", 'error: Your local changes would be overwritten by checkout'],
      ]),
    );
  });

  it.each([
    ['ArrowDown and Enter', '{ArrowDown}{Enter}', 'main'],
    ['Enter on the one match of the filter', 'fea{ArrowDown}{Enter}', null],
    ['Enter on the first match of the filter', 'mai{Enter}', 'main'],
    ['arrows past either end', '{ArrowUp}{ArrowDown}{ArrowDown}{ArrowDown}{ArrowUp}{Enter}', 'main'],
  ])('switches by keyboard: %s', async (_name, keys, switched) => {
    serveRepo();
    bridge.answer('git_switch_branch', null);
    renderPanel();
    await userEvent.click(await screen.findByRole('button', { name: 'Branch' }));
    const field = within(screen.getByRole('dialog', { name: 'Branches' })).getByPlaceholderText(
      'Filter branches...',
    );
    await waitFor(() => expect(field).toHaveFocus());
    await userEvent.keyboard(keys);
    if (switched === null) {
      // The current branch: nothing to switch to, the list stays.
      expect(bridge.callsOf('git_switch_branch')).toEqual([]);
      expect(screen.getByRole('dialog', { name: 'Branches' })).toBeInTheDocument();
      return;
    }
    await waitFor(() =>
      expect(bridge.callsOf('git_switch_branch')).toEqual([{ repoPath: '/repo', name: switched }]),
    );
    expect(screen.queryByRole('dialog', { name: 'Branches' })).toBeNull();
    expect(screen.getByRole('button', { name: 'Branch' })).toHaveFocus();
  });

  it('closes the branch list on Escape, the keyboard back on its button', async () => {
    serveRepo();
    renderPanel();
    await userEvent.click(await screen.findByRole('button', { name: 'Branch' }));
    const field = screen.getByPlaceholderText('Filter branches...');
    await waitFor(() => expect(field).toHaveFocus());
    await userEvent.keyboard('{ArrowDown}');
    expect(screen.getAllByRole('option')[1]).toHaveAttribute('data-active', 'true');
    await userEvent.keyboard('{Escape}');
    expect(screen.queryByRole('dialog', { name: 'Branches' })).toBeNull();
    expect(screen.getByRole('button', { name: 'Branch' })).toHaveFocus();
  });

  it('reads the pull request again once when the branch changes by itself', async () => {
    serveRepo();
    renderPanel();
    await screen.findByText('No changes detected');
    expect(bridge.callsOf('git_get_pr_status')).toHaveLength(1);
    bridge.answer('get_changes_status', status({ branch: 'other' }));
    await act(() => git().refreshStatus());
    await act(() => git().refreshStatus());
    expect(bridge.callsOf('git_get_pr_status')).toHaveLength(2);
  });
});
