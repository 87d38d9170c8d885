import { beforeEach, describe, expect, it, vi } from 'vitest';
import type { FakeBridge } from '../test/fakeBridge';
import { installFakeBridge } from '../test/installFake';
import { kSidebarStorageKey, migrateSidebarState, useSidebarStore } from './sidebar-store';
import { resetSidebarStores, seedProject } from './store-seed';

const store = () => useSidebarStore.getState();
const ids = () => store().projects.map((p) => p.id);
let bridge: FakeBridge;

beforeEach(() => {
  resetSidebarStores();
  bridge = installFakeBridge();
  vi.spyOn(console, 'warn').mockImplementation(() => {});
});

describe('width', () => {
  it.each([
    [100, 200],
    [200, 200],
    [333, 333],
    [500, 500],
    [900, 500],
  ])('setWidth(%i) gives %i and remembers it', (asked, width) => {
    store().setWidth(asked);
    expect(store()).toMatchObject({ width, lastExpandedWidth: width });
  });

  it('hiding sets the width to 0 and showing restores the last one', () => {
    store().setWidth(420);
    store().toggle();
    expect(store()).toMatchObject({ isOpen: false, width: 0, lastExpandedWidth: 420 });
    store().setOpen(true);
    expect(store()).toMatchObject({ isOpen: true, width: 420 });
  });
});

describe('stored state', () => {
  it.each([
    ['drops sectionSplits and keeps the rest', { width: 300, sectionSplits: [1, 2] }, { width: 300 }],
    ['hands a non-object on untouched', 'junk', 'junk'],
    ['hands null on untouched', null, null],
  ])('migration %s', (_name, stored, migrated) => {
    expect(migrateSidebarState(stored, 1)).toEqual(migrated);
  });

  it('loads a version-1 state without sectionSplits and keeps its other values', async () => {
    localStorage.setItem(
      kSidebarStorageKey,
      JSON.stringify({
        state: {
          isOpen: false,
          width: 0,
          lastExpandedWidth: 350,
          selectedProjectId: 'p2',
          sectionHeights: { projects: 150, git: 90 },
          sectionSplits: [30, 70],
        },
        version: 1,
      }),
    );
    await useSidebarStore.persist.rehydrate();
    expect(store()).toMatchObject({
      isOpen: false,
      width: 0,
      lastExpandedWidth: 350,
      selectedProjectId: 'p2',
      sectionHeights: { projects: 150, git: 90 },
    });
    expect(store()).not.toHaveProperty('sectionSplits');
  });

  it('stores everything but the project list, under version 2', () => {
    store().setProjects([seedProject('p1', '/a')]);
    store().setSelectedProject('p1');
    const saved = JSON.parse(localStorage.getItem(kSidebarStorageKey)!);
    expect(saved.version).toBe(2);
    expect(Object.keys(saved.state).sort()).toEqual(
      ['isOpen', 'lastExpandedWidth', 'sectionHeights', 'selectedProjectId', 'width'].sort(),
    );
  });
});

describe('projects', () => {
  beforeEach(() => store().setProjects(['a', 'b', 'c', 'd'].map((id) => seedProject(id, '/' + id))));

  it.each([
    ['down the list', 'a', 'c', ['b', 'c', 'a', 'd']],
    ['up the list', 'd', 'b', ['a', 'd', 'b', 'c']],
    ['onto itself', 'b', 'b', ['a', 'b', 'c', 'd']],
    ['an unknown dragged id', 'x', 'a', ['a', 'b', 'c', 'd']],
    ['an unknown target', 'a', 'x', ['a', 'b', 'c', 'd']],
  ])('reorder %s', (_name, dragged, target, order) => {
    store().reorderProjects(dragged, target);
    expect(ids()).toEqual(order);
  });

  it.each([
    [
      'a true answer renames with the trimmed name',
      (b: FakeBridge) => b.answer('rename_project', true),
      '  New  ',
      'New',
    ],
    ['a false answer keeps the name', (b: FakeBridge) => b.answer('rename_project', false), 'New', 'b'],
    [
      'a failure keeps the name',
      (b: FakeBridge) => b.fail('rename_project', 'SQLite error: busy'),
      'New',
      'b',
    ],
  ])('rename: %s', async (_name, arrange, asked, name) => {
    arrange(bridge);
    await store().renameProject('b', asked);
    expect(store().projects[1]!.name).toBe(name);
  });

  it('an empty name is not sent', async () => {
    bridge.answer('rename_project', true);
    await store().renameProject('b', '   ');
    expect(bridge.callsOf('rename_project')).toEqual([]);
  });

  it.each([
    [
      'a true answer drops it and clears the selection',
      (b: FakeBridge) => b.answer('remove_project', true),
      true,
    ],
    ['a false answer keeps it', (b: FakeBridge) => b.answer('remove_project', false), false],
    ['a failure keeps it', (b: FakeBridge) => b.fail('remove_project', 'SQLite error: busy'), false],
  ])('remove: %s', async (_name, arrange, removed) => {
    arrange(bridge);
    store().setSelectedProject('c');
    expect(await store().removeProject('c')).toBe(removed);
    expect(ids()).toEqual(removed ? ['a', 'b', 'd'] : ['a', 'b', 'c', 'd']);
    expect(store().selectedProjectId).toBe(removed ? null : 'c');
  });

  it('removing another project keeps the selection', async () => {
    bridge.answer('remove_project', true);
    store().setSelectedProject('a');
    await store().removeProject('c');
    expect(store().selectedProjectId).toBe('a');
  });

  it('updateGitStatus changes only that project', () => {
    store().updateGitStatus('b', 'dev', 3, true);
    expect(store().projects[1]).toMatchObject({ gitBranch: 'dev', gitChangedCount: 3, isGitRepo: true });
    expect(store().projects[0]).toMatchObject({ gitBranch: null, gitChangedCount: 0, isGitRepo: false });
  });
});
