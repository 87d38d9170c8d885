// The content of a diff tab: one file's changes against a chosen base. A
// load for a base no longer chosen is dropped when it comes in late. Every
// new git status of the tab's repository (a commit, a stage, an edit) reads
// the diff again in place.
import { lazy, Suspense, useEffect, useRef, useState } from 'react';
import { commandBindings, type DiffBase, type DiffFileData } from '../bridge';
import { useGitStore } from '../git/git-store';
import type { ViewMode } from './PatchView';
import { failureText } from '../notifications/failure-text';

// The renderer's code is fetched while the diff loads, not after it.
const loadPatchView = () => import('./PatchView');
const PatchView = lazy(loadPatchView);

export interface DiffViewProps {
  repoPath: string;
  /** Relative to the repository. */
  filePath: string;
  staged: boolean;
  base?: DiffBase;
}

export function baseToText(base: DiffBase): string {
  return typeof base === 'string' ? base : 'AgainstBase:' + base.AgainstBase;
}

export function textToBase(text: string): DiffBase {
  if (text === 'Staged' || text === 'Unstaged' || text === 'Head') return text;
  const branch = text.startsWith('AgainstBase:') ? text.slice('AgainstBase:'.length) : '';
  return { AgainstBase: branch === '' ? 'main' : branch };
}

/** The branch a comparison "against" defaults to: main, else master, else develop. */
export function defaultBranchOf(names: string[]): string | null {
  return ['main', 'master', 'develop'].find((n) => names.includes(n)) ?? null;
}

export function emptyExplanation(base: DiffBase): string {
  if (base === 'Staged') return 'This file has no staged changes. Stage the file first to see a diff here.';
  if (base === 'Unstaged') return 'This file is identical to the staged version.';
  if (typeof base === 'object')
    return `This file is identical to the version on ${base.AgainstBase}, or the file may not exist on that branch.`;
  return 'This file has no changes for the selected comparison.';
}

export function diffStatusColour(status: string): string {
  const s = status.toLowerCase();
  if (s === 'modified' || s === 'staged-modified') return 'var(--warning)';
  if (s === 'new' || s === 'added' || s === 'staged-new') return 'var(--diff-addition-fg)';
  if (s === 'deleted') return 'var(--diff-deletion-fg)';
  return 'var(--muted-foreground)';
}

export function Counts({
  additions,
  deletions,
  separator,
}: {
  additions: number;
  deletions: number;
  separator: string;
}) {
  return (
    <span className="font-mono text-xs">
      {additions > 0 && <span className="text-[var(--diff-addition-fg)]">+{additions}</span>}
      {additions > 0 && deletions > 0 && separator}
      {deletions > 0 && <span className="text-[var(--diff-deletion-fg)]">-{deletions}</span>}
    </span>
  );
}

export function ModeToggle({ mode, onChange }: { mode: ViewMode; onChange(mode: ViewMode): void }) {
  const inline = mode === 'inline';
  return (
    <button
      type="button"
      title={inline ? 'Switch to side-by-side view' : 'Switch to inline view'}
      aria-label={inline ? 'Switch to side-by-side view' : 'Switch to inline view'}
      onClick={() => onChange(inline ? 'side-by-side' : 'inline')}
      className="rounded border border-[var(--border)] px-2 py-0.5 text-xs hover:bg-[var(--accent)]"
    >
      {inline ? 'inline' : 'side-by-side'}
    </button>
  );
}

function DiffHeader({ data }: { data: DiffFileData }) {
  const colour = diffStatusColour(data.status);
  return (
    <div className="flex items-center gap-2 border-b border-[var(--border)] px-3 py-2">
      <span className="min-w-0 truncate font-mono text-sm">{data.path}</span>
      <span
        className="rounded px-1.5 text-[11px]"
        style={{ color: colour, background: `color-mix(in srgb, ${colour} 15%, transparent)` }}
      >
        {data.status}
      </span>
      <span className="flex-1" />
      <Counts additions={data.additions} deletions={data.deletions} separator=" " />
    </div>
  );
}

export function PatchFallback() {
  return <div className="p-3 text-xs text-[var(--muted-foreground)]">Loading diff...</div>;
}

export function DiffView({ repoPath, filePath, staged, base }: DiffViewProps) {
  const [data, setData] = useState<DiffFileData | null>(null);
  const [patch, setPatch] = useState('');
  const [loading, setLoading] = useState(true);
  const [error, setError] = useState<string | null>(null);
  const [mode, setMode] = useState<ViewMode>('inline');
  const [selected, setSelected] = useState<DiffBase | null>(base ?? null);
  const [defaultBranch, setDefaultBranch] = useState<string | null>(null);
  const effective: DiffBase = selected ?? (staged ? 'Staged' : 'Unstaged');
  const effectiveText = baseToText(effective);

  useEffect(() => {
    loadPatchView().catch(() => {});
  }, []);

  // The status revision of this tab's repository while the git store shows it.
  const revision = useGitStore((s) => (s.repoPath === repoPath ? s.revision : null));
  const shownKey = useRef<string | null>(null);

  useEffect(() => {
    let live = true;
    const chosen = textToBase(effectiveText);
    const key = JSON.stringify([repoPath, filePath, effectiveText]);
    // A refresh of the same diff keeps it on screen until the new one is in.
    const fresh = shownKey.current !== key;
    shownKey.current = key;
    const load = async () => {
      if (fresh) {
        setLoading(true);
        setError(null);
        setPatch('');
      }
      try {
        const diff = await commandBindings.getFileDiffWithBase(repoPath, filePath, chosen);
        if (!live) return;
        if (diff.status !== 'ok') {
          setError(diff.error);
          return;
        }
        let text = '';
        if (!diff.data.is_binary && diff.data.hunks.length > 0) {
          const answer = await commandBindings.getFilePatchWithBase(repoPath, filePath, chosen);
          if (!live) return;
          if (answer.status !== 'ok') {
            setError(answer.error);
            return;
          }
          text = answer.data;
        }
        setError(null);
        setData(diff.data);
        setPatch(text);
      } catch (e) {
        if (live) setError(failureText(e, 'Failed to load diff'));
      } finally {
        if (live) setLoading(false);
      }
    };
    void load();
    return () => {
      live = false;
    };
  }, [repoPath, filePath, effectiveText, revision]);

  useEffect(() => {
    let live = true;
    commandBindings.gitListBranches(repoPath).then(
      (answer) => {
        if (live && answer.status === 'ok')
          setDefaultBranch(defaultBranchOf(answer.data.filter((b) => !b.is_remote).map((b) => b.name)));
      },
      () => {},
    );
    return () => {
      live = false;
    };
  }, [repoPath]);

  let body;
  if (loading)
    body = (
      <div data-testid="diff-loading" className="space-y-2 p-4">
        {[70, 90, 50].map((w) => (
          <div key={w} className="h-3 animate-pulse rounded bg-[var(--muted)]" style={{ width: `${w}%` }} />
        ))}
      </div>
    );
  else if (error !== null) body = <p className="p-4 text-sm text-[var(--destructive)]">{error}</p>;
  else if (data === null)
    body = <p className="p-4 text-sm text-[var(--muted-foreground)]">No diff data available</p>;
  else if (data.is_binary)
    body = (
      <>
        <DiffHeader data={data} />
        <p className="p-4 text-sm text-[var(--muted-foreground)]">Binary file changed</p>
      </>
    );
  else
    body = (
      <>
        <DiffHeader data={data} />
        <div className="flex items-center gap-2 border-b border-[var(--border)] px-3 py-1">
          <select
            aria-label="Compare with"
            value={effectiveText}
            onChange={(e) => setSelected(textToBase(e.target.value))}
            className="rounded border border-[var(--border)] bg-[var(--background)] px-1 py-0.5 text-xs text-[var(--foreground)]"
          >
            <option value="Staged">Staged</option>
            <option value="Unstaged">Unstaged</option>
            <option value="Head">HEAD</option>
            {defaultBranch !== null && (
              <option value={'AgainstBase:' + defaultBranch}>{'Against ' + defaultBranch}</option>
            )}
            {typeof effective === 'object' && effective.AgainstBase !== defaultBranch && (
              <option value={effectiveText}>{'Against ' + effective.AgainstBase}</option>
            )}
          </select>
          <span className="flex-1 text-center">
            <Counts additions={data.additions} deletions={data.deletions} separator=" / " />
          </span>
          <ModeToggle mode={mode} onChange={setMode} />
        </div>
        {data.hunks.length === 0 ? (
          <div className="p-6 text-center">
            <p className="text-sm">No differences found</p>
            <p className="mt-1 text-xs text-[var(--muted-foreground)]">{emptyExplanation(effective)}</p>
          </div>
        ) : patch.trim() !== '' ? (
          <Suspense fallback={<PatchFallback />}>
            <PatchView patch={patch} mode={mode} />
          </Suspense>
        ) : (
          <p className="p-4 text-sm text-[var(--muted-foreground)]">
            Diff patch is not available for this file.
          </p>
        )}
      </>
    );
  return (
    <div
      data-testid="diff-view"
      className="flex h-full min-h-0 flex-col bg-[var(--background)] text-[var(--foreground)]"
    >
      {body}
    </div>
  );
}

export default DiffView;
