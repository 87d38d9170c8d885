import { beforeEach, describe, expect, it, vi } from 'vitest';
import type { Workspace } from '../bridge';
import { useGitStore } from '../git/git-store';
import type { FakeBridge } from '../test/fakeBridge';
import { installFakeBridge } from '../test/installFake';
import { resetSidebarStores, seedSidebarStores } from './store-seed';
import { kWorkspaceStorageKey, useWorkspaceStore } from './workspace-store';

const store = () => useWorkspaceStore.getState();
let bridge: FakeBridge;

function row(id: string, worktree: string | null = null, name = id): Workspace {
  return {
    id,
    project_id: 'p',
    worktree_id: worktree,
    type: worktree === null ? 'main' : 'worktree',
    branch: name,
    name,
    tab_order: 0,
    created_at: 1,
    updated_at: 1,
    last_opened_at: 1,
    is_unread: null,
    is_unnamed: null,
    deleting_at: null,
    port_base: null,
  } as Workspace;
}

/** Answers create_workspace with a workspace named as asked. */
function echoCreate(b: FakeBridge): FakeBridge {
  return b.on('create_workspace', (args) => row('new', null, args.name as string));
}

beforeEach(() => {
  resetSidebarStores();
  useGitStore.setState(useGitStore.getInitialState(), true);
  bridge = installFakeBridge();
  vi.spyOn(console, 'warn').mockImplementation(() => {});
});

describe('loading workspaces', () => {
  it.each([
    ['nothing recorded: the first', undefined, 'w1'],
    ['a recorded one of the list stays', 'w2', 'w2'],
    ['a recorded one that is gone: the first', 'gone', 'w1'],
  ])('existing list, %s', async (_name, recorded, active) => {
    bridge.answer('list_workspaces', [row('w1'), row('w2', '/wt/two')]);
    if (recorded !== undefined) seedSidebarStores({ activeWorkspaceId: { p: recorded } });
    await store().loadWorkspaces('p');
    expect(store().workspacesByProject.p!.map((w) => [w.id, w.worktreeId])).toEqual([
      ['w1', null],
      ['w2', '/wt/two'],
    ]);
    expect(store().activeWorkspaceId.p).toBe(active);
    expect(bridge.callsOf('create_workspace')).toEqual([]);
  });

  it.each([
    ['no folder given', undefined, undefined, 'main'],
    ['the branch of the folder', '/repo', { branch: 'feature/x' }, 'feature/x'],
    ['an empty branch', '/repo', { branch: '' }, 'main'],
    ['a failed status', '/repo', null, 'main'],
  ])('none: one is created, named after %s', async (_name, folder, status, name) => {
    bridge.answer('list_workspaces', []);
    echoCreate(bridge);
    if (status === null) bridge.fail('get_changes_status', 'not a repository');
    else if (status !== undefined) bridge.answer('get_changes_status', status);
    await store().loadWorkspaces('p', folder);
    expect(bridge.callsOf('create_workspace')).toEqual([
      { projectId: 'p', name, branch: name, worktreeId: null },
    ]);
    expect(store().workspacesByProject.p!.map((w) => w.name)).toEqual([name]);
    expect(store().activeWorkspaceId.p).toBe('new');
  });

  it('two quick loads create one workspace, and a later load runs again', async () => {
    let release: (rows: Workspace[]) => void = () => {};
    bridge.on('list_workspaces', () => new Promise<Workspace[]>((resolve) => (release = resolve)));
    echoCreate(bridge);
    const first = store().loadWorkspaces('p');
    const second = store().loadWorkspaces('p');
    release([]);
    await Promise.all([first, second]);
    expect(bridge.callsOf('list_workspaces')).toHaveLength(1);
    expect(bridge.callsOf('create_workspace')).toHaveLength(1);
    bridge.answer('list_workspaces', [row('new')]);
    await store().loadWorkspaces('p');
    expect(bridge.callsOf('list_workspaces')).toHaveLength(2);
  });

  it.each([
    ['the list fails', (b: FakeBridge) => b.fail('list_workspaces', 'SQLite error: busy')],
    ['the creation fails', (b: FakeBridge) => b.answer('list_workspaces', []).fail('create_workspace', 'no')],
    [
      'the bridge itself fails',
      (b: FakeBridge) =>
        b.on('list_workspaces', () => {
          throw new Error('bridge gone');
        }),
    ],
  ])('nothing changes when %s, and the next load runs', async (_name, arrange) => {
    seedSidebarStores({ workspaces: { p: [['old', null]] }, activeWorkspaceId: { p: 'old' } });
    arrange(bridge);
    await expect(store().loadWorkspaces('p')).resolves.toBeUndefined();
    expect(store().workspacesByProject.p!.map((w) => w.id)).toEqual(['old']);
    expect(store().activeWorkspaceId.p).toBe('old');
    await store().loadWorkspaces('p');
    expect(bridge.callsOf('list_workspaces')).toHaveLength(2);
  });
});

describe('deleting, switching, the active id', () => {
  it.each([
    [
      'the active one: the first remaining',
      [
        ['w1', null],
        ['w2', '/b'],
        ['w3', '/c'],
      ],
      'w2',
      'w2',
      'w1',
    ],
    [
      'the active first one: the next',
      [
        ['w1', null],
        ['w2', '/b'],
      ],
      'w1',
      'w1',
      'w2',
    ],
    ['the last one: "default"', [['w1', '/a']], 'w1', 'w1', 'default'],
    [
      'another one: the active stays',
      [
        ['w1', null],
        ['w2', '/b'],
      ],
      'w1',
      'w2',
      'w1',
    ],
  ] as [string, [string, string | null][], string, string, string][])(
    'deleting %s',
    async (_name, list, active, deleted, after) => {
      bridge.fail('delete_workspace_cmd', 'ignored');
      seedSidebarStores({ workspaces: { p: list }, activeWorkspaceId: { p: active } });
      await store().deleteWorkspace(deleted, 'p');
      expect(bridge.callsOf('delete_workspace_cmd')).toEqual([{ workspaceId: deleted }]);
      expect(store().workspacesByProject.p!.map((w) => w.id)).not.toContain(deleted);
      expect(store().activeWorkspaceId.p).toBe(after);
    },
  );

  it.each([
    ['a worktree: its folder', 'w2', '/wt/two'],
    ['the main checkout: the fallback', 'w1', '/repo'],
  ])('switching to %s goes to the git panel', async (_name, id, repo) => {
    bridge.on('switch_workspace', () => row(id));
    seedSidebarStores({
      workspaces: {
        p: [
          ['w1', null],
          ['w2', '/wt/two'],
        ],
      },
    });
    await store().switchWorkspace('p', id, '/repo');
    expect(bridge.callsOf('switch_workspace')).toEqual([{ workspaceId: id }]);
    expect(store().activeWorkspaceId.p).toBe(id);
    expect(useGitStore.getState().repoPath).toBe(repo);
    expect(JSON.parse(localStorage.getItem(kWorkspaceStorageKey)!).state).toEqual({
      activeWorkspaceId: { p: id },
    });
  });

  it.each([
    ['recorded', { activeWorkspaceId: { p: 'w2' }, workspaces: { p: [['w1', null]] } }, 'w2'],
    ['the first workspace', { workspaces: { p: [['w1', null]] } }, 'w1'],
    ['"default"', {}, 'default'],
  ] as const)('getActiveWorkspaceId: %s', (_name, seed, id) => {
    seedSidebarStores(seed as Parameters<typeof seedSidebarStores>[0]);
    expect(store().getActiveWorkspaceId('p')).toBe(id);
  });
});
