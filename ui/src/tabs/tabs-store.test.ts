import { beforeEach, describe, expect, it } from 'vitest';
import type { RestoredTab } from '../bridge';
import { editorPanesLink } from './editor-panes-link';
import { leaves } from './layout';
import { useTabsStore, type DiffBase, type LayoutNode } from './tabs-store';
import { setUsageSender } from './usage';
import { resetSidebarStores, seedProject, seedSidebarStores } from '../sidebar/store-seed';

const store = () => useTabsStore.getState();
let events: [string, Record<string, unknown>][] = [];

beforeEach(() => {
  useTabsStore.setState(useTabsStore.getInitialState(), true);
  resetSidebarStores();
  editorPanesLink.reset();
  events = [];
  setUsageSender((event, properties) => events.push([event, properties]));
});

function paneOf(tabId: string): string {
  const tab = store().tabs.find((t) => t.id === tabId);
  return leaves(tab!.layout)[0]!;
}

describe('adding tabs', () => {
  it('names and numbers tabs over all workspaces, and activates only in the current one', () => {
    store().addTab('other');
    store().addTab('other');
    expect(store().activeTabId).toBeNull();
    const id = store().addTab('default');
    const tab = store().tabs.find((t) => t.id === id)!;
    expect(tab).toMatchObject({ name: 'Terminal 3', order: 2, workspaceId: 'default' });
    expect(store().activeTabId).toBe(id);
    expect(store().focusedPaneId).toBe(tab.layout);
    expect(store().activeTabByWorkspace.other).toBe(store().tabs[1]!.id);
    expect(events).toEqual([
      ['terminal_session_started', { pane_type: 'terminal' }],
      ['terminal_session_started', { pane_type: 'terminal' }],
      ['terminal_session_started', { pane_type: 'terminal' }],
    ]);
  });

  it.each([
    ['no second argument: the worktree folder', 'w2', undefined, undefined, 'terminal', '/wt/feature'],
    ['no second argument: the project folder', 'w1', undefined, undefined, 'terminal', '/repo'],
    ['an unknown workspace: no folder', 'nowhere', undefined, undefined, 'terminal', undefined],
    ['"terminal" looks the folder up', 'w1', 'terminal', undefined, 'terminal', '/repo'],
    ['a folder with a preset', 'w1', '/elsewhere', 'p1', 'terminal', '/elsewhere'],
    ['"chat": no folder', 'w1', 'chat', undefined, 'chat', undefined],
  ])('%s', (_name, workspace, second, preset, type, cwd) => {
    seedSidebarStores({
      projects: [seedProject('p', '/repo')],
      workspaces: {
        p: [
          ['w1', null],
          ['w2', '/wt/feature'],
        ],
      },
    });
    const id = store().addTab(workspace, second, preset);
    const pane = store().panes[paneOf(id)]!;
    expect(pane.type).toBe(type);
    expect(pane.initialCwd).toBe(cwd);
    expect(pane.presetId).toBe(preset);
    expect(pane.sessionId).toBeNull();
    expect(store().tabs[0]!.name).toBe(type === 'chat' ? 'Chat 1' : 'Terminal 1');
  });
});

describe('splitting and closing panes', () => {
  it('splits up to eight panes, then refuses without an event or a focus change', () => {
    const tab = store().addTab('default', '/start');
    let last = paneOf(tab);
    for (let i = 1; i < 8; i++) {
      const next = store().splitPane(tab, last, i % 2 ? 'row' : 'column');
      expect(next).not.toBe(last);
      expect(store().focusedPaneId).toBe(next);
      expect(store().panes[next]).toMatchObject({ type: 'terminal', sessionId: null, initialCwd: '/start' });
      last = next;
    }
    expect(store().getPaneCount(tab)).toBe(8);
    const before = events.length;
    expect(store().splitPane(tab, last, 'row')).toBe(last);
    expect(store().getPaneCount(tab)).toBe(8);
    expect(events.length).toBe(before);
    expect(store().focusedPaneId).toBe(last);
    expect(events.at(-1)).toEqual(['pane_split', { direction: 'row' }]);
  });

  it('refuses unknown tabs and panes of other tabs', () => {
    const a = store().addTab('default');
    const b = store().addTab('default');
    expect(store().splitPane('nope', paneOf(a), 'row')).toBe(paneOf(a));
    expect(store().splitPane(b, paneOf(a), 'row')).toBe(paneOf(a));
    expect(store().getPaneCount(b)).toBe(1);
    expect(store().getPaneCount('nope')).toBe(0);
  });

  it('gives a split pane no preset, and an editor pane the active file', () => {
    const tab = store().addTab('default', '/x', 'preset');
    const first = paneOf(tab);
    const term = store().splitPane(tab, first, 'row');
    expect(store().panes[term]!.presetId).toBeUndefined();
    const editor = store().splitPane(tab, term, 'row', 'editor');
    expect(store().panes[editor]).toEqual({ id: editor, type: 'editor', sessionId: null });
    expect(editorPanesLink.pathOf(editor)).toBeNull();
  });

  it('closing the focused pane gives focus to the pane taking its place; closing the last pane removes the tab', () => {
    const tab = store().addTab('default');
    const a = paneOf(tab);
    const b = store().splitPane(tab, a, 'row');
    const c = store().splitPane(tab, b, 'column');
    store().closePane(tab, b);
    expect(store().focusedPaneId).toBe(c);
    expect(store().tabs[0]!.layout).toEqual({ direction: 'row', first: a, second: c, splitPercentage: 50 });
    const d = store().splitPane(tab, c, 'column');
    store().closePane(tab, d);
    expect(store().focusedPaneId).toBe(c);
    store().closePane(tab, c);
    expect(store().focusedPaneId).toBe(a);
    expect(store().panes[b]).toBeUndefined();
    store().closePane(tab, a);
    expect(store().tabs).toEqual([]);
    expect(store().panes).toEqual({});
    expect(store().activeTabId).toBeNull();
    expect(store().activeTabByWorkspace).toEqual({});
  });

  it('equalizes and ignores a null layout', () => {
    const tab = store().addTab('default');
    const a = paneOf(tab);
    const b = store().splitPane(tab, a, 'row');
    const skewed: LayoutNode = { direction: 'row', first: a, second: b, splitPercentage: 20 };
    store().updateLayout(tab, skewed);
    store().updateLayout(tab, null);
    expect(store().tabs[0]!.layout).toEqual(skewed);
    store().equalizePanes(tab);
    expect(store().tabs[0]!.layout).toEqual({ ...skewed, splitPercentage: 50 });
  });
});

describe('active tabs', () => {
  it.each([
    ['the middle tab: the next one', 1, 2],
    ['the last tab: the previous one', 2, 1],
    ['the first tab: the next one', 0, 1],
  ])('closing the only pane of %s activates its neighbour', (_name, closed, expected) => {
    const ids = [store().addTab('default'), store().addTab('default'), store().addTab('default')];
    store().addTab('other');
    store().setActiveTab(ids[closed]!);
    store().closePane(ids[closed]!, paneOf(ids[closed]!));
    expect(store().activeTabId).toBe(ids[expected]);
    expect(store().focusedPaneId).toBe(paneOf(ids[expected]!));
    expect(store().activeTabByWorkspace.default).toBe(ids[expected]);
  });

  it('removing an inactive tab keeps the active one', () => {
    const [a, b] = [store().addTab('default'), store().addTab('default')];
    store().removeTab(a);
    expect(store().activeTabId).toBe(b);
    store().removeTab('unknown');
    expect(store().tabs.length).toBe(1);
  });

  it("switching workspaces brings back each one's last active tab", () => {
    const [a1, a2] = [store().addTab('default'), store().addTab('default')];
    store().setActiveTab(a1);
    store().setCurrentWorkspace('w');
    expect(store().activeTabId).toBeNull();
    expect(store().focusedPaneId).toBeNull();
    const w1 = store().addTab('w');
    store().setActiveTab(a2); // another workspace: recorded, not shown
    expect(store().activeTabId).toBe(w1);
    store().setCurrentWorkspace('default');
    expect(store().activeTabId).toBe(a2);
    expect(store().focusedPaneId).toBe(paneOf(a2));
    store().setActiveTab('unknown');
    expect(store().activeTabId).toBe(a2);
  });

  it('falls back to the first tab when the recorded one is gone', () => {
    const [a, b] = [store().addTab('w'), store().addTab('w')];
    useTabsStore.setState({ activeTabByWorkspace: { w: 'gone' } });
    expect(store().activeTabForWorkspace('w')?.id).toBe(a);
    store().setCurrentWorkspace('w');
    expect(store().activeTabId).toBe(a);
    expect(store().activeTabByWorkspace.w).toBe(a);
    expect(
      store()
        .tabsForWorkspace('w')
        .map((t) => t.id),
    ).toEqual([a, b]);
  });

  it("removes a workspace's tabs and its record", () => {
    const d = store().addTab('default');
    store().addTab('w');
    store().setCurrentWorkspace('w');
    store().removeTabsForWorkspace('w');
    expect(store().tabs.map((t) => t.id)).toEqual([d]);
    expect(store().activeTabId).toBeNull();
    expect(store().activeTabByWorkspace).toEqual({ default: d });
    expect(Object.keys(store().panes)).toEqual([paneOf(d)]);
  });

  it('reorders and renumbers', () => {
    const ids = [0, 1, 2, 3].map(() => store().addTab('default'));
    store().reorderTabs(2, 3);
    expect(store().tabs.map((t) => t.id)).toEqual([ids[0], ids[1], ids[3], ids[2]]);
    expect(store().tabs.map((t) => t.order)).toEqual([0, 1, 2, 3]);
    store().reorderTabs(1, 1);
    store().reorderTabs(0, 9);
    expect(store().tabs.map((t) => t.id)).toEqual([ids[0], ids[1], ids[3], ids[2]]);
  });

  it('stores session ids by pane type and finds the active pane', () => {
    const t = store().addTab('default');
    const c = store().addTab('default', 'chat');
    store().setPaneSessionId(paneOf(t), 's1');
    store().setPaneSessionId(paneOf(c), 'chat-1');
    expect(store().panes[paneOf(t)]!.sessionId).toBe('s1');
    expect(store().panes[paneOf(c)]).toMatchObject({ sessionId: null, chatSessionId: 'chat-1' });
    expect(store().getActivePane()?.id).toBe(paneOf(c));
    store().setFocusedPane(null);
    expect(store().getActivePane()?.id).toBe(paneOf(c));
    store().openEditorTab('default');
    expect(store().getActivePane()).toBeNull();
  });
});

describe('single-view tabs', () => {
  it.each<[string, string, boolean, DiffBase | undefined, string, string]>([
    ['staged', 'src/a.ts', true, undefined, 'diff-default-src/a.ts-staged', 'a.ts (staged)'],
    ['unstaged', 'src\\win\\b.ts', false, undefined, 'diff-default-src/win/b.ts-unstaged', 'b.ts (unstaged)'],
    ['head', 'c.ts', false, 'Head', 'diff-default-c.ts-head', 'c.ts (HEAD)'],
    [
      'a branch',
      'd.ts',
      false,
      { AgainstBase: 'main' },
      'diff-default-d.ts-against-main',
      'd.ts (against-main)',
    ],
  ])('names a %s diff tab', (_name, file, staged, base, id, label) => {
    store().openDiffTab('/repo', file, staged, base);
    expect(store().tabs[0]).toMatchObject({ id, name: label, layout: file });
    expect(store().activeTabId).toBe(id);
    expect(store().focusedPaneId).toBeNull();
  });

  it('opens the same diff once, staged and unstaged as two tabs', () => {
    store().addTab('default');
    store().openDiffTab('/repo', 'a.ts', true);
    store().openDiffTab('/repo', 'a.ts', false);
    store().setActiveTab(store().tabs[0]!.id);
    store().openDiffTab('/repo', 'a.ts', true);
    expect(store().tabs.map((t) => t.name)).toEqual(['Terminal 1', 'a.ts (staged)', 'a.ts (unstaged)']);
    expect(store().activeTabId).toBe('diff-default-a.ts-staged');
    expect(events.filter(([e]) => e === 'diff_viewed')).toEqual([
      ['diff_viewed', {}],
      ['diff_viewed', {}],
    ]);
  });

  it('opens markdown and editor tabs once per id; in another workspace only records them', () => {
    store().openMarkdownTab('default', 'docs\\guide.md');
    store().openMarkdownTab('default', 'docs/guide.md');
    store().openMarkdownTab('w', '');
    store().openEditorTab('w');
    expect(store().tabs.map((t) => [t.id, t.name])).toEqual([
      ['default:markdown-viewer:docs/guide.md', 'guide.md'],
      ['w:markdown-viewer:', 'Markdown'],
      ['editor:w', 'Editor'],
    ]);
    expect(store().activeTabId).toBe('default:markdown-viewer:docs/guide.md');
    expect(store().activeTabByWorkspace.w).toBe('editor:w');
  });
});

function restored(tab: Partial<RestoredTab> & { tab_id: string }): RestoredTab {
  return {
    workspace_id: 'default',
    name: tab.tab_id,
    tab_order: 0,
    layout_json: JSON.stringify(tab.tab_id + '-p'),
    panes_json: '[]',
    is_active: false,
    panes: [{ pane_id: tab.tab_id + '-p', cwd: null, cols: 80, rows: 24 }],
    ...tab,
  };
}

describe('save and restore', () => {
  it('saves layout tabs with their panes in layout order, and the editor tab; no diff or markdown tab', () => {
    const t = store().addTab('default', '/one');
    const first = paneOf(t);
    const chat = store().splitPane(t, first, 'row', 'chat');
    store().setPaneSessionId(chat, 'c-1');
    const editor = store().splitPane(t, chat, 'column', 'editor');
    store().openDiffTab('/repo', 'a.ts', false);
    store().openMarkdownTab('default', 'a.md');
    store().openEditorTab('default');
    store().addTab('w');
    const saved = store().getAllTabsForSave();
    expect(saved.map((s) => [s.workspace_id, s.name, s.tab_order, s.is_active])).toEqual([
      ['default', 'Terminal 1', 0, false],
      ['default', 'Editor', 3, true],
      ['w', 'Terminal 5', 4, true],
    ]);
    expect(saved[1]!.panes_json).toBe('[]');
    expect(JSON.parse(saved[0]!.layout_json)).toEqual(store().tabs[0]!.layout);
    expect(saved[0]!.panes_json).toBe(
      JSON.stringify([
        { id: first, cwd: '/one', type: 'terminal', chatSessionId: null },
        { id: chat, cwd: null, type: 'chat', chatSessionId: 'c-1' },
        { id: editor, cwd: null, type: 'editor', chatSessionId: null, editorActivePath: null },
      ]),
    );
    expect(saved[2]!.layout_json).toBe(JSON.stringify(paneOf(saved[2]!.tab_id)));
  });

  it('round-trips through the saved form, the editor tab included', () => {
    const t = store().addTab('default', '/a');
    store().splitPane(t, paneOf(t), 'column');
    store().addTab('w', '/b');
    store().openEditorTab('w');
    store().setActiveTab(t);
    const before = { tabs: store().tabs, panes: store().panes, active: store().activeTabByWorkspace };
    const saved = store().getAllTabsForSave();
    useTabsStore.setState(useTabsStore.getInitialState(), true);
    store().restoreFromSaved(
      saved.map((s) => ({
        ...s,
        panes: (JSON.parse(s.panes_json) as { id: string; cwd: string | null }[]).map((p) => ({
          pane_id: p.id,
          cwd: p.cwd,
          cols: 80,
          rows: 24,
        })),
      })),
    );
    expect(store().tabs).toEqual(before.tabs);
    expect(store().panes).toEqual(before.panes);
    expect(store().activeTabByWorkspace).toEqual(before.active);
    expect(store().activeTabId).toBe(t);
  });

  it.each([
    ['two active tabs: the later wins', [true, true, false], 'b'],
    ['no active flag: the first', [false, false, false], 'a'],
    ['one active tab', [false, false, true], 'c'],
  ])('%s', (_name, flags, expected) => {
    store().restoreFromSaved(
      ['a', 'b', 'c'].map((id, i) => restored({ tab_id: id, tab_order: i, is_active: flags[i]! })),
    );
    expect(store().activeTabId).toBe(expected);
    expect(store().focusedPaneId).toBe(expected + '-p');
  });

  it('restores pane kinds and folders, and survives bad texts', () => {
    store().restoreFromSaved([
      restored({
        tab_id: 'a',
        layout_json: JSON.stringify({ direction: 'row', first: 'p1', second: 'p2', splitPercentage: 40 }),
        panes: [
          { pane_id: 'p1', cwd: '/kept', cols: 80, rows: 24 },
          { pane_id: 'p2', cwd: null, cols: 80, rows: 24 },
        ],
        panes_json: JSON.stringify([
          { id: 'p1', type: 'chat', chatSessionId: 'chat-9' },
          { id: 'p2', type: 'editor', editorActivePath: '/f.ts' },
          { id: 'stranger', type: 'chat' },
        ]),
      }),
      restored({ tab_id: 'b', layout_json: '{not json', panes_json: 'nor this' }),
      restored({ tab_id: 'c', layout_json: '{"direction":"row"}', panes: [] }),
    ]);
    expect(store().panes).toEqual({
      p1: { id: 'p1', type: 'chat', sessionId: null, initialCwd: '/kept', chatSessionId: 'chat-9' },
      p2: { id: 'p2', type: 'editor', sessionId: null },
      'b-p': { id: 'b-p', type: 'terminal', sessionId: null },
    });
    expect(editorPanesLink.pathOf('p2')).toBe('/f.ts');
    expect(store().tabs[1]!.layout).toBe('b-p');
    expect(typeof store().tabs[2]!.layout).toBe('string');
  });

  it('replaces tabs made before the restore arrived', () => {
    const early = paneOf(store().addTab('default'));
    store().restoreFromSaved([restored({ tab_id: 'r', workspace_id: 'w' })]);
    expect(store().tabs.map((t) => t.id)).toEqual(['r']);
    expect(store().panes[early]).toBeUndefined();
    expect(store().activeTabId).toBeNull();
    expect(store().activeTabByWorkspace).toEqual({ w: 'r' });
  });
});
