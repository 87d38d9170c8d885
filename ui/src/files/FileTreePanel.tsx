// The file tree of the project folder, with git marks. Rows are virtualised,
// so a project of many thousand files draws only what is on screen.
import { hotkeysCoreFeature, syncDataLoaderFeature } from '@headless-tree/core';
import { useTree } from '@headless-tree/react';
import { useVirtualizer } from '@tanstack/react-virtual';
import {
  useEffect,
  useRef,
  useState,
  type KeyboardEvent as ReactKeyboardEvent,
  type MouseEvent as ReactMouseEvent,
} from 'react';
import { useBroadcast } from '../app/use-broadcast';
import { latestRequest } from '../app/latest-request';
import { kNonUtf8Reason, refuseNonUtf8 } from '../app/non-utf8';
import { commandBindings } from '../bridge';
import { fileOpenActions } from './file-open-actions';
import { FileContextMenu, type MenuAt } from './FileContextMenu';
import { serialReload, type SerialReload } from './serial-reload';
import { buildTreeModel, kTreeRoot, pathListChanged, type TreeGitStatus, type TreeModel } from './tree-model';
import { lastPathSegment } from '../app/path-name';
import { kConflictMark } from '../git/conflicts';

export interface FileTreePanelProps {
  rootPath: string;
  /** The repository whose status decorates the tree: always the project's folder. */
  repoPath: string;
}

/** File-change events closer together than this give one reload of the tree. */
export const kTreeReloadPauseMs = 150;
/** Height of one row, in pixels. */
export const kTreeRowPx = 22;

const kMark: Record<TreeGitStatus, [string, string]> = {
  added: ['A', 'var(--diff-addition-fg)'],
  untracked: ['U', 'var(--diff-addition-fg)'],
  modified: ['M', 'var(--warning)'],
  deleted: ['D', 'var(--diff-deletion-fg)'],
  renamed: ['R', 'var(--muted-foreground)'],
  conflicted: [kConflictMark, 'var(--destructive)'],
};

const kEmpty: TreeModel = buildTreeModel([]);

interface Listing {
  root: string;
  model: TreeModel | null;
  /** Why the newest listing of `root` failed; null after a good one. */
  error: string | null;
}

/**
 * The latest listing of `rootPath`; stale and overlapping answers never win,
 * and nothing listed for another folder is shown for this one.
 */
function useProjectTree(rootPath: string, repoPath: string): Listing {
  const [listing, setListing] = useState<Listing>({ root: rootPath, model: null, error: null });
  const reload = useRef<SerialReload | null>(null);
  useEffect(() => {
    if (rootPath === '') return;
    const requests = latestRequest();
    const load = async () => {
      const isLatest = requests.begin();
      const answer = await commandBindings
        .listProjectTree(rootPath, repoPath)
        .catch((e: unknown) => ({ status: 'error' as const, error: String(e) }));
      if (!isLatest()) return;
      if (answer.status === 'ok') {
        setListing({ root: rootPath, model: buildTreeModel(answer.data), error: null });
        return;
      }
      console.warn('[files] list_project_tree failed:', answer.error);
      // A failed reload keeps this folder's tree on screen, with the reason above it.
      setListing((was) => ({
        root: rootPath,
        model: was.root === rootPath ? was.model : null,
        error: answer.error,
      }));
    };
    void load();
    reload.current = serialReload(load, kTreeReloadPauseMs);
    return () => {
      requests.drop();
      reload.current?.dispose();
      reload.current = null;
    };
  }, [rootPath, repoPath]);
  useBroadcast<unknown>(
    'fs:changed',
    () => reload.current?.request(),
    (e) => console.warn('[files] fs:changed listener failed:', e),
  );
  return listing.root === rootPath ? listing : { root: rootPath, model: null, error: null };
}

function TreeRows({ model }: { model: TreeModel }) {
  const [expanded, setExpanded] = useState<string[]>([]);
  const [focused, setFocused] = useState<string | null>(null);
  const [menu, setMenu] = useState<MenuAt | null>(null);
  const applied = useRef<TreeModel>(model);
  const latest = useRef(model);
  const scroller = useRef<HTMLDivElement>(null);
  // The count of the click the tree's primary action runs from.
  const clicks = useRef(1);

  const tree = useTree<string>({
    rootItemId: kTreeRoot,
    state: { expandedItems: expanded, focusedItem: focused },
    setExpandedItems: setExpanded,
    setFocusedItem: setFocused,
    getItemName: (item) => item.getId(),
    isItemFolder: (item) => item.getId() === kTreeRoot || item.getId().endsWith('/'),
    onPrimaryAction: (item) => {
      // A click keeps the keyboard in the tree, so the arrows go on through it.
      if (!item.isFolder()) open(item.getId(), 'preview', clicks.current);
    },
    dataLoader: {
      getItem: (id) => id,
      getChildren: (id) => latest.current.children.get(id) ?? [],
    },
    features: [syncDataLoaderFeature, hotkeysCoreFeature],
  });

  // Only a different set of paths rebuilds the tree; the same set with other
  // git marks keeps the expansion and the scroll as they are.
  useEffect(() => {
    latest.current = model;
    if (pathListChanged(applied.current.paths, model.paths)) tree.rebuildTree();
    applied.current = model;
  }, [model, tree]);

  const items = tree.getItems();
  // The compiler does not memoise this component; nothing below is memoised either.
  // eslint-disable-next-line react-hooks/incompatible-library
  const rows = useVirtualizer({
    count: items.length,
    getScrollElement: () => scroller.current,
    estimateSize: () => kTreeRowPx,
    overscan: 12,
    // Rows for a tall sidebar are drawn before the first measurement comes in.
    initialRect: { width: 0, height: 800 },
  });

  function open(treePath: string, how: 'preview' | 'editor' | 'default', clickCount = 1) {
    if (treePath === '' || treePath.endsWith('/') || model.folders.has(treePath)) return;
    const path = model.absolute.get(treePath);
    if (path === undefined) return;
    if (model.nonUtf8.has(treePath)) return refuseNonUtf8(path, clickCount);
    if (how === 'default') fileOpenActions.openDefault(path);
    else fileOpenActions.openInEditor(path, how === 'preview');
  }

  return (
    <div
      ref={scroller}
      data-testid="file-tree"
      className="min-h-0 flex-1 overflow-auto"
      {...tree.getContainerProps('Project files')}
    >
      <div style={{ height: rows.getTotalSize(), position: 'relative' }}>
        {rows.getVirtualItems().map((row) => {
          const item = items[row.index];
          if (item === undefined) return null;
          const id = item.getId();
          const level = item.getItemMeta().level;
          const mark = model.gitStatus.get(id);
          const props = item.getProps();
          return (
            <div
              key={id}
              {...props}
              data-path={id}
              // Read out as the row's description, and shown under the pointer.
              title={model.nonUtf8.has(id) ? kNonUtf8Reason : undefined}
              onClick={(e: ReactMouseEvent) => {
                clicks.current = e.detail;
                props.onClick?.(e);
              }}
              onDoubleClick={(e) => open(id, 'default', e.detail)}
              onKeyDown={(e: ReactKeyboardEvent) => {
                if (e.key === 'Enter' && !item.isFolder()) open(id, 'editor');
              }}
              onContextMenu={(e) => {
                const path = model.absolute.get(id);
                if (path === undefined) return;
                e.preventDefault();
                setMenu({ path, x: e.clientX, y: e.clientY, nonUtf8: model.nonUtf8.has(id) });
              }}
              className={`absolute left-0 flex w-full cursor-pointer items-center gap-1 pr-2 text-xs hover:bg-[var(--accent)] focus-visible:bg-[var(--accent)] focus-visible:outline-none ${item.isFocused() ? 'bg-[var(--accent)]' : ''}`}
              style={{ top: row.start, height: kTreeRowPx, paddingLeft: 8 + level * 12 }}
            >
              <span aria-hidden className="w-3 shrink-0 text-[var(--muted-foreground)]">
                {item.isFolder() ? (item.isExpanded() ? '▾' : '▸') : ''}
              </span>
              <span
                className="min-w-0 flex-1 truncate"
                style={mark === undefined ? undefined : { color: kMark[mark][1] }}
              >
                {lastPathSegment(id)}
              </span>
              {mark !== undefined && (
                <span
                  className="shrink-0 text-[10px] font-semibold"
                  style={{ color: kMark[mark][1] }}
                  title={model.conflictTitles.get(id) ?? mark}
                >
                  {kMark[mark][0]}
                </span>
              )}
            </div>
          );
        })}
      </div>
      {menu !== null && <FileContextMenu at={menu} onClose={() => setMenu(null)} />}
    </div>
  );
}

export function FileTreePanel({ rootPath, repoPath }: FileTreePanelProps) {
  const { model, error } = useProjectTree(rootPath, repoPath);
  if (rootPath === '')
    return (
      <p className="px-3 py-2 text-xs text-[var(--muted-foreground)]">Select a project to browse files.</p>
    );
  const shown = model ?? kEmpty;
  return (
    <div
      data-testid="file-tree-panel"
      data-root={rootPath}
      data-repo={repoPath}
      className="flex min-h-0 flex-1 flex-col"
    >
      {error !== null && (
        <p role="alert" className="px-3 py-2 text-xs break-words text-[var(--destructive)]">
          {error}
        </p>
      )}
      {shown.paths.length === 0 ? (
        error === null && <p className="px-3 py-2 text-xs text-[var(--muted-foreground)]">No files found.</p>
      ) : (
        <TreeRows model={shown} />
      )}
    </div>
  );
}
