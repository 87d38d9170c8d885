import { act, fireEvent, getDefaultNormalizer, render, screen, waitFor } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { FileTreeEntry } from '../bridge';
import { kNonUtf8Reason, kNonUtf8Title } from '../app/non-utf8';
import { useEditorBuffersStore } from '../editor/editor-buffers-store';
import { useNotificationsStore } from '../notifications/notifications-store';
import { resetSidebarStores } from '../sidebar/store-seed';
import { useTabsStore } from '../tabs/tabs-store';
import type { FakeBridge } from '../test/fakeBridge';
import { installFakeBridge } from '../test/installFake';
import { useEditorPanesStore } from '../editor/editor-panes-store';
import { editorPanesLink } from '../tabs/editor-panes-link';
import { leaves } from '../tabs/layout';
import { fileOpenActions, isMarkdownPath } from './file-open-actions';
import { FileSearchPanel, kSearchPauseMs } from './FileSearchPanel';
import { FileTreePanel, kTreeReloadPauseMs } from './FileTreePanel';
import { serialReload } from './serial-reload';
import { buildTreeModel, pathListChanged } from './tree-model';

let bridge: FakeBridge;

const entry = (
  relative: string,
  isDir = false,
  git: string | null = null,
  nonUtf8 = false,
): FileTreeEntry => ({
  relative_path: relative,
  path: '/p/' + relative.replace(/\\/g, '/').replace(/^\/+/, ''),
  is_dir: isDir,
  git_status: git,
  non_utf8: nonUtf8,
});
/** An entry whose name on disk is not UTF-8: its texts are the lossy ones. */
const lossy = (relative: string, isDir = false) => entry(relative, isDir, null, true);
const notes = () => useNotificationsStore.getState().notifications.map((n) => [n.level, n.title, n.body]);

beforeEach(() => {
  bridge = installFakeBridge();
  resetSidebarStores();
  useNotificationsStore.setState({ notifications: [], unreadCount: 0 });
});

afterEach(() => vi.useRealTimers());

describe('tree model', () => {
  it('turns a listing into tree paths, folders first, with git marks', () => {
    const model = buildTreeModel([
      entry('src', true),
      entry('src\\b.ts', false, 'staged-modified'),
      entry('/src/a.ts', false, 'new'),
      entry('README.md', false, 'weird'),
      entry('docs/guide/intro.md', false, 'untracked'),
    ]);
    expect(model.paths).toEqual(['src/', 'src/b.ts', 'src/a.ts', 'README.md', 'docs/guide/intro.md']);
    expect(model.children.get('')).toEqual(['docs/', 'src/', 'README.md']);
    expect(model.children.get('src/')).toEqual(['src/a.ts', 'src/b.ts']);
    // Folders the listing left out are made up, so their files still show.
    expect(model.children.get('docs/')).toEqual(['docs/guide/']);
    expect(model.absolute.get('src/a.ts')).toBe('/p/src/a.ts');
    expect(model.absolute.has('docs/')).toBe(false);
    expect([...model.gitStatus]).toEqual([
      ['src/b.ts', 'modified'],
      ['src/a.ts', 'untracked'],
      ['docs/guide/intro.md', 'untracked'],
    ]);
  });

  it('orders names as Unicode does, not by the default locale, folders first', async () => {
    // The web view's default locale under C.UTF-8 collates in POSIX order.
    const Real = Intl.Collator;
    function posixDefault(locales?: string | string[], options?: Intl.CollatorOptions) {
      return new Real(locales ?? 'en-US-u-va-posix', options);
    }
    vi.stubGlobal('Intl', Object.assign(Object.create(Intl), { Collator: posixDefault }));
    vi.resetModules();
    const fresh = await import('./tree-model');
    vi.unstubAllGlobals();
    const names = [
      'Zeta.txt',
      'alpha.txt',
      'Beta.txt',
      'b10.txt',
      'b9.txt',
      'README.md',
      'readme.md',
      'İzmir.txt',
      'éclair.txt',
    ];
    const model = fresh.buildTreeModel([
      entry('Docs', true),
      entry('apps', true),
      ...names.map((n) => entry(n, false)),
    ]);
    expect(model.children.get('')).toEqual([
      'apps/',
      'Docs/',
      'alpha.txt',
      'b9.txt',
      'b10.txt',
      'Beta.txt',
      'éclair.txt',
      'İzmir.txt',
      'README.md',
      'readme.md',
      'Zeta.txt',
    ]);
  });

  it('marks a conflicted file with its kind and the folders above it as holding one', () => {
    const model = buildTreeModel([
      entry('src', true, 'conflicted'),
      entry('src/a.ts', false, 'both-modified'),
      entry('gone.txt', false, 'deleted-by-them'),
      entry('plain.txt', false, 'modified'),
    ]);
    expect([...model.gitStatus]).toEqual([
      ['src/', 'conflicted'],
      ['src/a.ts', 'conflicted'],
      ['gone.txt', 'conflicted'],
      ['plain.txt', 'modified'],
    ]);
    expect([...model.conflictTitles]).toEqual([
      ['src/', 'Holds conflicted files'],
      ['src/a.ts', 'Conflict: both modified'],
      ['gone.txt', 'Conflict: deleted by them'],
    ]);
  });

  it('gives the row of a lookalike pair to the real file, in either order, and marks what is below a lossy folder', () => {
    for (const listing of [
      [lossy('lookalike-\uFFFD.txt'), entry('lookalike-\uFFFD.txt', false, 'modified')],
      [entry('lookalike-\uFFFD.txt', false, 'modified'), lossy('lookalike-\uFFFD.txt')],
    ]) {
      const model = buildTreeModel([lossy('caf\uFFFD', true), lossy('caf\uFFFD/inner.txt'), ...listing]);
      expect(model.paths).toEqual(['caf\uFFFD/', 'caf\uFFFD/inner.txt', 'lookalike-\uFFFD.txt']);
      expect([...model.nonUtf8]).toEqual(['caf\uFFFD/', 'caf\uFFFD/inner.txt']);
      expect(model.gitStatus.get('lookalike-\uFFFD.txt')).toBe('modified');
    }
  });

  it.each<[string, string[], string[], boolean]>([
    ['the same paths in another order', ['a', 'b/'], ['b/', 'a'], false],
    ['one more path', ['a'], ['a', 'b'], true],
    ['one path swapped', ['a', 'b'], ['a', 'c'], true],
  ])('sees %s', (_name, prev, next, changed) => {
    expect(pathListChanged(prev, next)).toBe(changed);
  });

  it.each([
    ['/p/README.md', true],
    ['C:\\notes\\x.MARKDOWN', true],
    ['/p/md', true],
    ['/p/a.mdx', false],
    ['/p/a.md.txt', false],
  ])('takes %s as markdown: %s', (path, markdown) => {
    expect(isMarkdownPath(path)).toBe(markdown);
  });
});

describe('opening a chosen file', () => {
  const tabs = () => useTabsStore.getState();
  beforeEach(() => {
    useTabsStore.setState(useTabsStore.getInitialState(), true);
    useEditorBuffersStore.setState(useEditorBuffersStore.getInitialState(), true);
    editorPanesLink.reset();
  });
  /** A split tab of `workspace`: a terminal and an editor pane; returns both ids. */
  function splitWithEditor(workspace: string) {
    const tab = tabs().addTab(workspace);
    const terminal = leaves(tabs().tabs.find((t) => t.id === tab)!.layout)[0]!;
    const editor = tabs().splitPane(tab, terminal, 'row', 'editor');
    return { tab, terminal, editor };
  }

  it('shows the file in the focused editor pane', () => {
    const { editor } = splitWithEditor('default');
    tabs().setFocusedPane(editor);
    fileOpenActions.openInEditor('/p/a.ts');
    expect(useEditorPanesStore.getState().getActivePath(editor)).toBe('/p/a.ts');
    expect(useEditorBuffersStore.getState().activePath).toBe('/p/a.ts');
    expect(tabs().tabs.some((t) => t.editorInfo !== undefined)).toBe(false);
  });

  it('goes back to the editor pane focused last, making its tab active', () => {
    const first = splitWithEditor('default');
    tabs().setFocusedPane(first.editor);
    const second = tabs().addTab('default');
    tabs().setActiveTab(second);
    fileOpenActions.openInEditor('/p/b.ts');
    expect(tabs().activeTabId).toBe(first.tab);
    expect(useEditorPanesStore.getState().getActivePath(first.editor)).toBe('/p/b.ts');
  });

  it('opens the workspace editor tab without an editor pane, and a markdown file in its own tab', () => {
    tabs().addTab('default');
    fileOpenActions.openInEditor('/p/c.ts');
    expect(tabs().tabs.filter((t) => t.editorInfo !== undefined)).toHaveLength(1);
    fileOpenActions.openDefault('/p/README.md');
    expect(tabs().tabs.find((t) => t.id === tabs().activeTabId)?.markdownInfo).toEqual({
      filePath: '/p/README.md',
    });
  });
});

describe('serial reload', () => {
  it('merges a burst into one run and never overlaps runs', async () => {
    vi.useFakeTimers();
    let running = 0;
    let most = 0;
    let runs = 0;
    const finish: (() => void)[] = [];
    const reload = serialReload(
      () =>
        new Promise<void>((resolve) => {
          runs++;
          most = Math.max(most, ++running);
          finish.push(() => {
            running--;
            resolve();
          });
        }),
      100,
    );
    for (let i = 0; i < 5; i++) {
      reload.request();
      vi.advanceTimersByTime(50);
    }
    expect(runs).toBe(0);
    vi.advanceTimersByTime(60);
    expect(runs).toBe(1);
    // Two more bursts while the first run works give exactly one more run.
    reload.request();
    vi.advanceTimersByTime(110);
    reload.request();
    vi.advanceTimersByTime(110);
    expect(runs).toBe(1);
    await act(async () => finish.shift()!());
    expect(runs).toBe(2);
    await act(async () => finish.shift()!());
    expect([runs, most]).toEqual([2, 1]);
    reload.dispose();
    reload.request();
    vi.advanceTimersByTime(200);
    expect(runs).toBe(2);
  });
});

describe('file tree', () => {
  it('asks for a project, then shows no files until the first answer', async () => {
    const { rerender } = render(<FileTreePanel rootPath="" repoPath="" />);
    expect(screen.getByText('Select a project to browse files.')).toBeInTheDocument();
    expect(bridge.callsOf('list_project_tree')).toEqual([]);
    let answer: (v: FileTreeEntry[]) => void = () => {};
    bridge.on('list_project_tree', () => new Promise((resolve) => (answer = resolve)));
    rerender(<FileTreePanel rootPath="/p" repoPath="/p" />);
    expect(screen.getByText('No files found.')).toBeInTheDocument();
    await act(async () => answer([entry('a.ts')]));
    expect(await screen.findByRole('treeitem', { name: 'a.ts' })).toBeInTheDocument();
  });

  it('opens a file with one click, a folder with one click, and keeps a folder open across marks-only reloads', async () => {
    let listing = [entry('src', true), entry('src/a.ts'), entry('top.md')];
    bridge.on('list_project_tree', () => listing);
    const openEditor = vi.spyOn(useTabsStore.getState(), 'openEditorTab').mockImplementation(() => {});
    render(<FileTreePanel rootPath="/p" repoPath="/p" />);
    await userEvent.click(await screen.findByRole('treeitem', { name: 'src/' }));
    await userEvent.click(await screen.findByRole('treeitem', { name: 'src/a.ts' }));
    expect(useEditorBuffersStore.getState().activePath).toBe('/p/src/a.ts');
    expect(openEditor).toHaveBeenCalledTimes(1);

    listing = [entry('src', true), entry('src/a.ts', false, 'modified'), entry('top.md')];
    vi.useFakeTimers({ shouldAdvanceTime: true });
    act(() => bridge.emit('fs:changed', ['/p/src/a.ts']));
    await act(async () => vi.advanceTimersByTime(kTreeReloadPauseMs + 10));
    await waitFor(() => expect(screen.getByRole('treeitem', { name: 'src/a.ts' })).toHaveTextContent('M'));
    expect(screen.getByRole('treeitem', { name: 'src/' })).toHaveAttribute('aria-expanded', 'true');
  });

  it('refuses to open or act on a file whose name is not UTF-8, by click, key and menu, and says why', async () => {
    useEditorBuffersStore.setState(useEditorBuffersStore.getInitialState(), true);
    bridge.on('list_project_tree', () => [
      lossy('caf\uFFFD', true),
      lossy('caf\uFFFD/x;touch P'),
      entry('ok.ts'),
    ]);
    const openEditor = vi.spyOn(useTabsStore.getState(), 'openEditorTab').mockImplementation(() => {});
    const copy = vi.spyOn(fileOpenActions, 'copyPath');
    const reveal = vi.spyOn(fileOpenActions, 'revealInFileManager');
    render(<FileTreePanel rootPath="/p" repoPath="/p" />);
    await userEvent.click(await screen.findByRole('treeitem', { name: 'caf\uFFFD/' }));
    const file = await screen.findByRole('treeitem', { name: 'caf\uFFFD/x;touch P' });
    expect(file).toHaveAccessibleDescription(kNonUtf8Reason);
    const refusal = ['error', `${kNonUtf8Title}: /p/caf\uFFFD/x;touch P`, kNonUtf8Reason];
    // Each way of acting on the row says why it did nothing, once: a double
    // click's second click and its dblclick add nothing to its first.
    const refuses = async (attempt: () => Promise<void>) => {
      const before = notes().length;
      await attempt();
      expect(notes().length).toBe(before + 1);
    };
    await refuses(() => userEvent.click(file));
    await refuses(() => userEvent.dblClick(file));
    await refuses(() => userEvent.tripleClick(file));
    await refuses(async () => {
      file.focus();
      await userEvent.keyboard('{Enter}');
    });
    for (const item of ['Open in Editor', 'Reveal in File Manager', 'Copy Path'])
      await refuses(async () => {
        fireEvent.contextMenu(file);
        await userEvent.click(screen.getByRole('menuitem', { name: item }));
      });
    for (const note of notes()) expect(note).toEqual(refusal);
    expect(useEditorBuffersStore.getState().activePath).toBeNull();
    expect(openEditor).not.toHaveBeenCalled();
    expect(copy).not.toHaveBeenCalled();
    expect(reveal).not.toHaveBeenCalled();
    expect(bridge.callsOf('plugin:opener|reveal_item_in_dir')).toEqual([]);
    await userEvent.click(screen.getByRole('treeitem', { name: 'ok.ts' }));
    expect(useEditorBuffersStore.getState().activePath).toBe('/p/ok.ts');
  });

  it('reloads once per burst of file changes and drops the answer for a folder no longer shown', async () => {
    const waiting: Record<string, (v: FileTreeEntry[]) => void> = {};
    bridge.on(
      'list_project_tree',
      (args) => new Promise((resolve) => (waiting[String(args.projectPath)] = resolve)),
    );
    const { rerender } = render(<FileTreePanel rootPath="/old" repoPath="/old" />);
    rerender(<FileTreePanel rootPath="/new" repoPath="/new" />);
    await act(async () => waiting['/new']!([entry('new.ts')]));
    await act(async () => waiting['/old']!([entry('old.ts')]));
    expect(await screen.findByRole('treeitem', { name: 'new.ts' })).toBeInTheDocument();
    expect(screen.queryByRole('treeitem', { name: 'old.ts' })).toBeNull();

    vi.useFakeTimers({ shouldAdvanceTime: true });
    const before = bridge.callsOf('list_project_tree').length;
    for (let i = 0; i < 4; i++) act(() => bridge.emit('fs:changed', ['/new/x']));
    await act(async () => vi.advanceTimersByTime(kTreeReloadPauseMs + 10));
    expect(bridge.callsOf('list_project_tree').length).toBe(before + 1);
  });
});

describe('file search', () => {
  const hits = (n: number, kind: 'name' | 'content') =>
    Array.from({ length: n }, (_, i) =>
      kind === 'name'
        ? { path: `/p/f${i}.ts`, relative_path: `f${i}.ts` }
        : { path: `/p/src/c${i}.ts`, line_number: i + 1, text: `const needle = ${i};   ` },
    );

  async function search(text: string) {
    const active = vi.fn();
    render(<FileSearchPanel rootPath="/p" onSearchActiveChange={active} />);
    vi.useFakeTimers({ shouldAdvanceTime: true });
    const user = userEvent.setup({ advanceTimers: vi.advanceTimersByTime });
    await user.type(screen.getByRole('textbox', { name: 'Search files in project' }), text);
    await act(async () => vi.advanceTimersByTime(kSearchPauseMs + 10));
    return { active, user };
  }

  it('searches once per pause, file names first, and cuts the list at 200', async () => {
    bridge.answer('ripgrep_search', hits(100, 'content')).answer('file_name_search', hits(150, 'name'));
    const { active } = await search('nee');
    expect(bridge.callsOf('ripgrep_search')).toEqual([
      { root: '/p', query: 'nee', caseSensitive: false, maxResults: 200 },
    ]);
    expect(bridge.callsOf('file_name_search')).toEqual([{ root: '/p', query: 'nee', maxResults: 200 }]);
    await waitFor(() => expect(screen.getAllByTestId('search-result')).toHaveLength(200));
    const kinds = screen.getAllByTestId('search-result').map((r) => r.dataset.kind);
    expect(kinds.lastIndexOf('filename')).toBe(149);
    expect(kinds.filter((k) => k === 'content')).toHaveLength(50);
    expect(screen.getByText('Showing first 200 results')).toBeInTheDocument();
    expect(screen.getAllByTestId('search-result')[150]).toHaveTextContent('src/c0.ts:1');
    expect(screen.getAllByTestId('search-result')[150]!.querySelector('mark')).toHaveTextContent('nee');
    expect(active).toHaveBeenLastCalledWith(true);
  });

  it('sends a blank query as typed without hiding the tree', async () => {
    bridge.answer('ripgrep_search', []).answer('file_name_search', []);
    const { active } = await search('  ');
    expect(bridge.callsOf('ripgrep_search')[0]).toMatchObject({ query: '  ' });
    expect(active).toHaveBeenLastCalledWith(false);
    expect(
      await screen.findByText("No results for '  '", {
        normalizer: getDefaultNormalizer({ trim: false, collapseWhitespace: false }),
      }),
    ).toBeInTheDocument();
  });

  it.each<[string, () => void, string[]]>([
    [
      'an unavailable content search shows the notice and the file names',
      () => bridge.fail('ripgrep_search', 'ripgrep not found').answer('file_name_search', hits(2, 'name')),
      ['Content search unavailable. Showing filename matches when available.'],
    ],
    [
      'a content search error that only spells "rg" is said as the error it is',
      () =>
        bridge
          .fail('ripgrep_search', 'Search task failed: argument list too large')
          .answer('file_name_search', hits(2, 'name')),
      ['Content search failed: Search task failed: argument list too large'],
    ],
    [
      'both searches failing show the file-name error',
      () => bridge.fail('ripgrep_search', 'Search query too long').fail('file_name_search', 'Query too long'),
      ['Search error: Error: Query too long'],
    ],
  ])('%s', async (_name, serve, texts) => {
    serve();
    await search('x');
    for (const text of texts) expect(await screen.findByText(text)).toBeInTheDocument();
  });

  it('drops the answer of an older search that ends after a newer one', async () => {
    const waiting: ((v: unknown[]) => void)[] = [];
    bridge.on('ripgrep_search', () => new Promise((resolve) => waiting.push(resolve)));
    bridge.on('file_name_search', (args) => [
      { path: `/p/${String(args.query)}`, relative_path: String(args.query) },
    ]);
    const { user } = await search('old');
    await user.clear(screen.getByRole('textbox'));
    await user.type(screen.getByRole('textbox'), 'new');
    await act(async () => vi.advanceTimersByTime(kSearchPauseMs + 10));
    await act(async () => waiting[1]!([]));
    await waitFor(() => expect(screen.getByTestId('search-result')).toHaveTextContent('new'));
    await act(async () => waiting[0]!([]));
    expect(screen.getAllByTestId('search-result').map((r) => r.textContent)).toEqual(['filenamenew']);
  });

  it('refuses to open a hit in a file whose name is not UTF-8, and opens its lookalike', async () => {
    const name = 'lookalike-\uFFFD.txt';
    bridge
      .answer('ripgrep_search', [
        { path: `/p/${name}`, line_number: 1, text: 'latin1 needle', non_utf8: true },
        { path: `/p/${name}`, line_number: 1, text: 'real needle', non_utf8: false },
      ])
      .answer('file_name_search', [{ path: `/p/${name}`, relative_path: name, non_utf8: true }]);
    const open = vi.spyOn(fileOpenActions, 'openDefault').mockImplementation(() => {});
    const { user } = await search('needle');
    const [byName, latin1, real] = await screen.findAllByTestId('search-result');
    await user.click(byName!);
    // A double click says it once, as its first click.
    await user.dblClick(byName!);
    latin1!.focus();
    await user.keyboard('{Enter}');
    expect(open).not.toHaveBeenCalled();
    expect(notes()).toEqual(Array(3).fill(['error', `${kNonUtf8Title}: /p/${name}`, kNonUtf8Reason]));
    await user.click(real!);
    expect(open.mock.calls).toEqual([[`/p/${name}`]]);
  });

  it('Escape clears the field and the results', async () => {
    bridge.answer('ripgrep_search', []).answer('file_name_search', hits(1, 'name'));
    const { active, user } = await search('f0');
    await screen.findByTestId('search-result');
    await user.keyboard('{Escape}');
    expect(screen.getByRole('textbox')).toHaveValue('');
    expect(screen.queryByTestId('search-result')).toBeNull();
    expect(screen.getByRole('textbox')).not.toHaveFocus();
    expect(active).toHaveBeenLastCalledWith(false);
  });
});
