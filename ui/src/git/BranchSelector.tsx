// The branch button of the git row and its popover: filter, switch, rename,
// delete and create branches.
import { useEffect, useRef, useState, type KeyboardEvent as ReactKeyboardEvent } from 'react';
import { useDismiss } from '../dialog/use-dismiss';
import { useSettingsStore } from '../settings/settings-store';
import { Floating } from '../sidebar/Floating';
import { useGitStore, type BranchInfo, type GitState } from './git-store';

/** Fields of the popover take the keyboard this long after they appear. */
const kFocusDelayMs = 50;

/** Local branches in their order, then remote ones, each kept when its name holds the filter. */
export function filterBranches(
  branches: BranchInfo[],
  filter: string,
): { local: BranchInfo[]; remote: BranchInfo[] } {
  const wanted = filter.toLowerCase();
  const kept = branches.filter((b) => b.name.toLowerCase().includes(wanted));
  return { local: kept.filter((b) => !b.is_remote), remote: kept.filter((b) => b.is_remote) };
}

function useFocusSoon(active: boolean) {
  const ref = useRef<HTMLInputElement>(null);
  useEffect(() => {
    if (!active) return;
    const t = setTimeout(() => ref.current?.focus(), kFocusDelayMs);
    return () => clearTimeout(t);
  }, [active]);
  return ref;
}

function RenameField({ name, onDone }: { name: string; onDone(): void }) {
  const [value, setValue] = useState(name);
  const ref = useFocusSoon(true);
  const onKey = (e: ReactKeyboardEvent) => {
    e.stopPropagation();
    if (e.key === 'Escape') onDone();
    if (e.key !== 'Enter') return;
    const next = value.trim();
    if (next === '' || next === name) return onDone();
    void useGitStore.getState().renameBranch(name, next).then(onDone);
  };
  return (
    <input
      ref={ref}
      aria-label={`New name for ${name}`}
      placeholder="New name..."
      value={value}
      onChange={(e) => setValue(e.target.value)}
      onKeyDown={onKey}
      className="w-full rounded border border-[var(--border)] bg-[var(--background)] px-1.5 py-0.5 text-xs"
    />
  );
}

/** Switches to a local branch other than the current one; false when there is nothing to switch to. */
function switchTo(branch: BranchInfo): boolean {
  if (branch.is_current || branch.is_remote) return false;
  void useGitStore.getState().switchBranch(branch.name);
  return true;
}

function BranchRow({
  branch,
  renaming,
  active,
  onHover,
  onRename,
  onSwitched,
}: {
  branch: BranchInfo;
  renaming: boolean;
  /** The row the arrow keys are on. */
  active: boolean;
  onHover(): void;
  onRename(name: string | null): void;
  onSwitched(): void;
}) {
  const row = useRef<HTMLDivElement>(null);
  useEffect(() => {
    if (active) row.current?.scrollIntoView?.({ block: 'nearest' });
  }, [active]);
  if (renaming) return <RenameField name={branch.name} onDone={() => onRename(null)} />;
  const label = branch.is_remote ? branch.name.replace(/^origin\//, '') : branch.name;
  return (
    <div
      ref={row}
      role="option"
      aria-selected={branch.is_current}
      data-branch={branch.name}
      data-active={active ? 'true' : undefined}
      onClick={() => switchTo(branch) && onSwitched()}
      onMouseMove={onHover}
      className={`group flex h-6 cursor-pointer items-center gap-1 rounded px-1.5 hover:bg-[var(--accent)] ${active ? 'bg-[var(--accent)]' : ''}`}
    >
      <span className="w-3 shrink-0">{branch.is_current ? '✓' : ''}</span>
      <span className={`min-w-0 flex-1 truncate ${branch.is_current ? 'font-bold' : ''}`}>
        {label}
        {branch.is_remote && <span className="text-[var(--muted-foreground)]"> (remote)</span>}
      </span>
      {!branch.is_current && !branch.is_remote && (
        <span className="hidden gap-0.5 group-hover:flex">
          <button
            type="button"
            aria-label="Rename branch"
            title="Rename branch"
            className="rounded px-1 hover:bg-[var(--muted)]"
            onClick={(e) => {
              e.stopPropagation();
              onRename(branch.name);
            }}
          >
            ✎
          </button>
          <button
            type="button"
            aria-label="Delete branch"
            title="Delete branch"
            className="rounded px-1 text-[var(--destructive)] hover:bg-[var(--muted)]"
            onClick={(e) => {
              e.stopPropagation();
              void useGitStore.getState().deleteBranch(branch.name);
            }}
          >
            ×
          </button>
        </span>
      )}
    </div>
  );
}

function CreateField({ onCreated, onLeave }: { onCreated(): void; onLeave(): void }) {
  const prefix = useSettingsStore((s) => s.gitBranchPrefix) ?? '';
  const [value, setValue] = useState('');
  const ref = useFocusSoon(true);
  const onKey = (e: ReactKeyboardEvent) => {
    e.stopPropagation();
    if (e.key === 'Escape') onLeave();
    if (e.key !== 'Enter' || value.trim() === '') return;
    void useGitStore
      .getState()
      .createBranch(prefix + value.trim())
      .then(onCreated);
  };
  return (
    <div>
      <input
        ref={ref}
        aria-label="New branch name"
        placeholder="New branch name..."
        value={value}
        onChange={(e) => setValue(e.target.value)}
        onKeyDown={onKey}
        className="w-full rounded border border-[var(--border)] bg-[var(--background)] px-1.5 py-0.5 text-xs"
      />
      {prefix !== '' && (
        <p className="mt-0.5 text-[11px] text-[var(--muted-foreground)]">{'Prefix: ' + prefix}</p>
      )}
    </div>
  );
}

export function BranchSelector() {
  const branch = useGitStore((s) => s.branch);
  const isDetached = useGitStore((s) => s.isDetached);
  const branches = useGitStore((s) => s.branches);
  const [open, setOpen] = useState(false);
  const [filter, setFilter] = useState('');
  const [creating, setCreating] = useState(false);
  const [renaming, setRenaming] = useState<string | null>(null);
  const [active, setActive] = useState(0);
  const [button, setButton] = useState<HTMLButtonElement | null>(null);
  const panel = useRef<HTMLDivElement>(null);
  const filterRef = useFocusSoon(open && !creating);

  const close = () => {
    // The keyboard goes back to the branch button rather than to nowhere.
    if (panel.current?.contains(document.activeElement) === true) button?.focus();
    setOpen(false);
    setFilter('');
    setActive(0);
    setCreating(false);
    setRenaming(null);
  };
  useDismiss(open, panel, close);

  // The palette's one-shot requests; one made while the row was hidden is
  // taken when it appears.
  useEffect(() => {
    const take = (s: GitState) => {
      if (s.showBranchSelector) {
        s.setShowBranchSelector(false);
        setOpen(true);
      }
      if (s.showBranchCreate) {
        s.setShowBranchCreate(false);
        setOpen(true);
        setCreating(true);
      }
    };
    const stop = useGitStore.subscribe(take);
    take(useGitStore.getState());
    return stop;
  }, []);

  const { local, remote } = filterBranches(branches, filter);
  const rows = [...local, ...remote];
  const onFilterKey = (e: ReactKeyboardEvent) => {
    if (e.key === 'ArrowDown' || e.key === 'ArrowUp') {
      e.preventDefault();
      const step = e.key === 'ArrowDown' ? 1 : -1;
      setActive((i) => Math.min(Math.max(i + step, 0), Math.max(rows.length - 1, 0)));
    } else if (e.key === 'Enter') {
      e.preventDefault();
      const chosen = rows[active];
      if (chosen !== undefined && switchTo(chosen)) close();
    }
  };
  const width = Math.max(200, (button?.getBoundingClientRect().width ?? 0) + 32);
  return (
    <>
      <button
        ref={setButton}
        type="button"
        aria-label="Branch"
        aria-expanded={open}
        title={isDetached ? 'Detached HEAD' : (branch ?? undefined)}
        onMouseDown={(e) => e.stopPropagation()}
        onClick={() => (open ? close() : setOpen(true))}
        className="flex min-w-0 items-center gap-1 rounded px-1.5 py-0.5 text-xs hover:bg-[var(--accent)]"
      >
        <span aria-hidden>⎇</span>
        {isDetached ? (
          <span className="text-[var(--muted-foreground)]">(detached)</span>
        ) : (
          <span className="truncate">{branch ?? '...'}</span>
        )}
      </button>
      {open && (
        <Floating ref={panel} anchor={button} place="below" widthPx={width} role="dialog" label="Branches">
          <input
            ref={filterRef}
            aria-label="Filter branches"
            placeholder="Filter branches..."
            value={filter}
            onChange={(e) => {
              setFilter(e.target.value);
              setActive(0);
            }}
            onKeyDown={onFilterKey}
            className="mb-1 w-full rounded border border-[var(--border)] bg-[var(--background)] px-1.5 py-0.5 text-xs"
          />
          <div role="listbox" aria-label="Branches" className="max-h-[240px] overflow-y-auto">
            {local.length + remote.length === 0 && (
              <p className="px-1.5 py-1 text-[var(--muted-foreground)]">No branches found</p>
            )}
            {local.map((b, i) => (
              <BranchRow
                key={b.name}
                branch={b}
                renaming={renaming === b.name}
                active={i === active}
                onHover={() => setActive(i)}
                onRename={setRenaming}
                onSwitched={close}
              />
            ))}
            {remote.length > 0 && (
              <>
                <hr className="my-1 border-[var(--border)]" />
                <p className="px-1.5 text-[11px] font-semibold text-[var(--muted-foreground)]">Remote</p>
                {remote.map((b, i) => (
                  <BranchRow
                    key={b.name}
                    branch={b}
                    renaming={false}
                    active={local.length + i === active}
                    onHover={() => setActive(local.length + i)}
                    onRename={() => {}}
                    onSwitched={close}
                  />
                ))}
              </>
            )}
          </div>
          <hr className="my-1 border-[var(--border)]" />
          {creating ? (
            <CreateField
              onCreated={close}
              onLeave={() => {
                setCreating(false);
              }}
            />
          ) : (
            <button
              type="button"
              onClick={() => setCreating(true)}
              className="w-full rounded px-1.5 py-0.5 text-left hover:bg-[var(--accent)]"
            >
              Create new branch
            </button>
          )}
        </Floating>
      )}
    </>
  );
}
