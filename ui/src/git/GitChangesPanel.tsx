// The body of the sidebar's "Git changes" section: the commit box and the
// staged and unstaged lists of the repository of the selected project's
// active workspace (the store follows the selection by itself: git-follow.ts),
// with what a stopped merge or rebase leaves to resolve above them.
import { useEffect, useState, type KeyboardEvent as ReactKeyboardEvent } from 'react';
import { commandBindings, type DiffHunkData } from '../bridge';
import { useTabsStore } from '../tabs/tabs-store';
import { hasSomethingToCommit, useGitStore, type ChangedFileInfo, type ConflictedFile } from './git-store';
import { commitBlockedReason, conflictTitle, kConflictMark, operationLine } from './conflicts';
import { lastPathSegment } from '../app/path-name';
import { kNonUtf8Reason, refuseNonUtf8 } from '../app/non-utf8';
import { failureText } from '../notifications/failure-text';

export function statusColour(status: string): string {
  if (status === 'modified') return 'var(--warning)';
  if (status === 'new' || status === 'added') return 'var(--diff-addition-fg)';
  if (status === 'deleted') return 'var(--diff-deletion-fg)';
  return 'var(--muted-foreground)';
}

const kRowButton =
  'rounded px-1 text-[11px] text-[var(--muted-foreground)] hover:bg-[var(--accent)] hover:text-[var(--foreground)]';

function HunkList({ path }: { path: string }) {
  const repoPath = useGitStore((s) => s.repoPath);
  const unstaged = useGitStore((s) => s.unstaged);
  const [hunks, setHunks] = useState<DiffHunkData[] | string | null>(null);
  useEffect(() => {
    if (repoPath === null) return;
    let live = true;
    // A failed read is said as such: "No hunks to stage" would be untrue.
    void commandBindings.getFileDiff(repoPath, path, false).then(
      (answer) => {
        if (live) setHunks(answer.status === 'ok' ? answer.data.hunks : answer.error);
      },
      (e: unknown) => live && setHunks(failureText(e)),
    );
    return () => {
      live = false;
    };
    // The list of unstaged files is re-read after every change, so the hunks follow it.
  }, [repoPath, path, unstaged]);
  if (hunks === null) return null;
  if (typeof hunks === 'string')
    return (
      <p role="alert" className="py-0.5 pl-6 text-[11px] text-[var(--destructive)]">
        {"Couldn't read the hunks: " + hunks}
      </p>
    );
  if (hunks.length === 0)
    return <p className="py-0.5 pl-6 text-[11px] text-[var(--muted-foreground)]">No hunks to stage</p>;
  return (
    <ul aria-label={`Hunks of ${path}`}>
      {hunks.map((hunk, index) => (
        <li key={hunk.header + index} className="group/hunk flex items-center gap-1 py-0.5 pr-2 pl-6">
          <span className="min-w-0 flex-1 truncate font-mono text-[11px] text-[var(--muted-foreground)]">
            {hunk.header.trim()}
          </span>
          <button
            type="button"
            className={kRowButton}
            aria-label={`Stage hunk ${index + 1} of ${path}`}
            title="Stage hunk"
            onClick={() => void useGitStore.getState().stageHunk(path, index)}
          >
            + hunk
          </button>
        </li>
      ))}
    </ul>
  );
}

function ChangedFileRow({
  file,
  staged,
  conflict,
}: {
  file: ChangedFileInfo;
  staged: boolean;
  conflict?: ConflictedFile;
}) {
  const [showHunks, setShowHunks] = useState(false);
  const name = lastPathSegment(file.path);
  const folder = file.path.slice(0, file.path.lastIndexOf(name)).replace(/\/+$/, '');
  // A placeholder row names no file: every action on it says so and does nothing.
  const act = (action: () => void) => (e?: { detail: number }) =>
    file.non_utf8 ? refuseNonUtf8(file.path, e?.detail) : action();
  const open = act(() => {
    const repo = useGitStore.getState().repoPath;
    if (repo !== null) useTabsStore.getState().openDiffTab(repo, file.path, staged);
  });
  const onKey = (e: ReactKeyboardEvent) => {
    if (e.target !== e.currentTarget || (e.key !== 'Enter' && e.key !== ' ')) return;
    e.preventDefault();
    open();
  };
  const store = useGitStore.getState;
  return (
    <li>
      <div
        role="button"
        tabIndex={0}
        data-testid={`${staged ? 'staged' : 'unstaged'}-row`}
        data-path={file.path}
        data-conflict={conflict?.kind}
        aria-label={file.path}
        title={file.non_utf8 ? kNonUtf8Reason : undefined}
        onClick={open}
        onKeyDown={onKey}
        className="group flex h-6 cursor-pointer items-center gap-1.5 px-2 text-xs hover:bg-[var(--accent)] focus-visible:bg-[var(--accent)] focus-visible:outline-none"
      >
        {conflict === undefined ? (
          <span
            title={file.status}
            className="inline-block h-2 w-2 shrink-0 rounded-full"
            style={{ background: statusColour(file.status) }}
          />
        ) : (
          <span
            title={conflictTitle(conflict.kind)}
            className="inline-block w-2 shrink-0 text-center text-[11px] leading-none font-bold text-[var(--destructive)]"
          >
            {kConflictMark}
          </span>
        )}
        <span className="min-w-0 shrink truncate">{name}</span>
        <span className="min-w-0 flex-1 truncate text-right text-[11px] text-[var(--muted-foreground)]">
          {folder}
        </span>
        <span className="hidden shrink-0 gap-0.5 group-focus-within:flex group-hover:flex">
          {staged ? (
            <button
              type="button"
              className={kRowButton}
              aria-label="Unstage file"
              title="Unstage file"
              onClick={(e) => {
                e.stopPropagation();
                act(() => void store().unstageFile(file.path))(e);
              }}
            >
              −
            </button>
          ) : (
            <>
              {file.status === 'modified' && conflict === undefined && (
                <button
                  type="button"
                  className={kRowButton}
                  aria-label="Show hunks"
                  aria-expanded={showHunks}
                  title="Show hunks"
                  onClick={(e) => {
                    e.stopPropagation();
                    act(() => setShowHunks(!showHunks))(e);
                  }}
                >
                  ≡
                </button>
              )}
              <button
                type="button"
                className={kRowButton}
                aria-label="Discard changes"
                title="Discard changes"
                onClick={(e) => {
                  e.stopPropagation();
                  act(() => store().discardFile(file.path))(e);
                }}
              >
                ↺
              </button>
              <button
                type="button"
                className={kRowButton}
                aria-label="Stage file"
                title="Stage file"
                onClick={(e) => {
                  e.stopPropagation();
                  act(() => void store().stageFile(file.path))(e);
                }}
              >
                +
              </button>
            </>
          )}
        </span>
      </div>
      {showHunks && !staged && <HunkList path={file.path} />}
    </li>
  );
}

function ChangesSection({
  title,
  files,
  staged,
}: {
  title: string;
  files: ChangedFileInfo[];
  staged: boolean;
}) {
  const [open, setOpen] = useState(true);
  const conflicts = useGitStore((s) => s.conflicts);
  const action = staged ? 'Unstage All' : 'Stage All';
  return (
    <div data-testid={`changes-section-${staged ? 'staged' : 'unstaged'}`}>
      <div className="group flex h-6 items-center gap-1 px-2 text-xs">
        <button
          type="button"
          aria-expanded={open}
          onClick={() => setOpen(!open)}
          className="flex min-w-0 flex-1 items-center gap-1 text-left font-medium"
        >
          <span className={`inline-block transition-transform ${open ? 'rotate-90' : ''}`}>›</span>
          <span>{title}</span>
          <span className="text-[var(--muted-foreground)]">({files.length})</span>
        </button>
        {files.length > 0 && (
          <button
            type="button"
            className={`hidden group-focus-within:block group-hover:block ${kRowButton}`}
            onClick={() =>
              void (staged ? useGitStore.getState().unstageAll() : useGitStore.getState().stageAll())
            }
          >
            {action}
          </button>
        )}
      </div>
      {open && (
        <ul>
          {files.map((f, i) => (
            <ChangedFileRow
              // Every row of a name that is not UTF-8 shows the same placeholder.
              key={f.non_utf8 ? `${i}:${f.path}` : f.path}
              file={f}
              staged={staged}
              conflict={
                staged ? undefined : conflicts.find((c) => c.path === f.path && c.non_utf8 === f.non_utf8)
              }
            />
          ))}
        </ul>
      )}
    </div>
  );
}

function CommitBox() {
  const message = useGitStore((s) => s.commitMessage);
  const stagedCount = useGitStore((s) => s.staged.length);
  const unresolved = useGitStore((s) => s.conflicts.length);
  const something = useGitStore(hasSomethingToCommit);
  const blocked = unresolved > 0 ? commitBlockedReason(unresolved) : null;
  const enabled = message.trim() !== '' && something && blocked === null;
  const onKey = (e: ReactKeyboardEvent<HTMLTextAreaElement>) => {
    if (e.key !== 'Enter' || !(e.ctrlKey || e.metaKey)) return;
    e.preventDefault();
    if (enabled) void useGitStore.getState().commit();
  };
  return (
    <div className="flex flex-col gap-1 px-2 py-1.5">
      <textarea
        aria-label="Commit message"
        placeholder="Commit message..."
        value={message}
        onChange={(e) => useGitStore.getState().setCommitMessage(e.target.value)}
        onKeyDown={onKey}
        className="max-h-[120px] min-h-[64px] resize-y rounded border border-[var(--border)] bg-[var(--background)] px-2 py-1 font-mono text-xs text-[var(--foreground)] placeholder:text-[var(--muted-foreground)] focus:border-[var(--ring)] focus:outline-none"
      />
      <div className="flex items-center gap-2">
        <button
          type="button"
          disabled={!enabled}
          title={blocked ?? undefined}
          aria-describedby={blocked === null ? undefined : 'git-commit-blocked'}
          onClick={() => void useGitStore.getState().commit()}
          className="rounded bg-[var(--primary)] px-3 py-0.5 text-xs text-[var(--primary-foreground)] disabled:opacity-50"
        >
          Commit
        </button>
        {blocked !== null ? (
          <span id="git-commit-blocked" className="min-w-0 text-[11px] text-[var(--destructive)]">
            {blocked}
          </span>
        ) : (
          stagedCount > 0 && (
            <span className="text-[11px] text-[var(--muted-foreground)]">{stagedCount + ' staged'}</span>
          )
        )}
      </div>
    </div>
  );
}

function Notice({ text }: { text: string }) {
  return <p className="px-3 py-2 text-xs text-[var(--muted-foreground)]">{text}</p>;
}

/** "Merging: 2 unresolved files", or nothing while no operation or conflict is under way. */
function OperationLine() {
  const operation = useGitStore((s) => s.operation);
  const unresolved = useGitStore((s) => s.conflicts.length);
  const line = operationLine(operation, unresolved);
  if (line === null) return null;
  return (
    <p
      role="status"
      data-testid="git-operation"
      className={`px-3 pt-1.5 text-xs font-medium ${unresolved > 0 ? 'text-[var(--destructive)]' : 'text-[var(--warning)]'}`}
    >
      {line}
    </p>
  );
}

export function GitChangesPanel() {
  const repoPath = useGitStore((s) => s.repoPath);
  const isLoading = useGitStore((s) => s.isLoading);
  const isGitRepo = useGitStore((s) => s.isGitRepo);
  const statusError = useGitStore((s) => s.statusError);
  const staged = useGitStore((s) => s.staged);
  const unstaged = useGitStore((s) => s.unstaged);
  const operation = useGitStore((s) => s.operation);

  let body;
  if (repoPath === null) body = null;
  else if (statusError !== null)
    body = (
      <p role="alert" className="px-3 py-2 text-xs break-words text-[var(--destructive)]">
        {statusError}
      </p>
    );
  else if (isLoading && staged.length === 0 && unstaged.length === 0)
    body = <Notice text="Loading changes..." />;
  else if (!isGitRepo) body = <Notice text="Not a git repository" />;
  // A merge whose result equals HEAD still has its commit to make.
  else if (staged.length === 0 && unstaged.length === 0 && operation !== 'merge')
    body = (
      <>
        <OperationLine />
        <Notice text="No changes detected" />
      </>
    );
  else
    body = (
      <>
        <OperationLine />
        <CommitBox />
        <ChangesSection title="Staged" files={staged} staged />
        <ChangesSection title="Unstaged" files={unstaged} staged={false} />
      </>
    );
  return <div data-testid="git-changes-panel">{body}</div>;
}
