// The pull-request part of the git row: the badge of the branch's pull
// request, and the buttons that create or merge one.
import { useRef, useState } from 'react';
import { commandBindings, invoke, type MergeStrategy, type PrStatusInfo } from '../bridge';
import { useDismiss } from '../dialog/use-dismiss';
import { Floating } from '../sidebar/Floating';
import { useGitStore } from './git-store';
import { failureText } from '../notifications/failure-text';
import { ownEntry } from '../app/own-entry';

/** The waits after "Create PR" before each look at the new pull request, in ms. */
export const kPrPollWaitsMs = [2000, 5000, 10000];

/** Branches a pull request is not opened from. */
const kTrunkBranches = new Set(['main', 'master', 'develop']);

export function prStateColour(state: string): string {
  const s = state.toUpperCase();
  if (s === 'OPEN') return 'var(--diff-addition-fg)';
  if (s === 'MERGED') return 'var(--color-purple)';
  if (s === 'CLOSED') return 'var(--diff-deletion-fg)';
  return 'var(--muted-foreground)';
}

const kReviews: Record<string, [string, string]> = {
  APPROVED: ['Approved', 'var(--diff-addition-fg)'],
  CHANGES_REQUESTED: ['Changes Requested', 'var(--diff-deletion-fg)'],
  REVIEW_REQUIRED: ['Review Required', 'var(--warning)'],
};

function openInBrowser(url: string) {
  if (url === '') return;
  invoke('plugin:opener|open_url', { url }).catch((e: unknown) => console.warn('[git] open_url failed:', e));
}

export function PrStatusBadge({ pr }: { pr: PrStatusInfo }) {
  const [open, setOpen] = useState(false);
  const [button, setButton] = useState<HTMLButtonElement | null>(null);
  const panel = useRef<HTMLDivElement>(null);
  useDismiss(open, panel, () => setOpen(false));
  const colour = prStateColour(pr.state);
  const review = pr.reviewDecision === null ? undefined : ownEntry(kReviews, pr.reviewDecision);
  return (
    <>
      <button
        ref={setButton}
        type="button"
        aria-label="Pull request"
        title={`PR #${pr.number}: ${pr.title}`}
        onMouseDown={(e) => e.stopPropagation()}
        onClick={() => setOpen(!open)}
        className="rounded px-1 text-xs hover:bg-[var(--accent)]"
        style={{ color: colour }}
      >
        ⇅ #{pr.number}
      </button>
      {open && (
        <Floating ref={panel} anchor={button} place="below" widthPx={260} role="dialog" label="Pull request">
          <p className="font-medium">{pr.title}</p>
          <div className="mt-1 flex items-center gap-2">
            <span className="font-mono">#{pr.number}</span>
            <span
              className="rounded px-1.5 text-[11px] font-semibold"
              style={{ color: colour, background: `color-mix(in srgb, ${colour} 15%, transparent)` }}
            >
              {pr.state.toUpperCase()}
            </span>
            {review !== undefined && <span style={{ color: review[1] }}>{review[0]}</span>}
          </div>
          <button
            type="button"
            onClick={() => openInBrowser(pr.url)}
            className="mt-2 text-[var(--link)] underline"
          >
            Open in browser
          </button>
        </Floating>
      )}
    </>
  );
}

const kStrategies: [string, MergeStrategy][] = [
  ['Squash and merge', 'Squash'],
  ['Create merge commit', 'Merge'],
  ['Rebase and merge', 'Rebase'],
];

const wait = (ms: number) => new Promise((resolve) => setTimeout(resolve, ms));

export function PrActions({ repoPath }: { repoPath: string }) {
  const pr = useGitStore((s) => s.prStatus);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [menuOpen, setMenuOpen] = useState(false);
  const [menuButton, setMenuButton] = useState<HTMLButtonElement | null>(null);
  const menu = useRef<HTMLDivElement>(null);
  useDismiss(menuOpen, menu, () => setMenuOpen(false));
  const store = useGitStore.getState;

  const merge = async (strategy: MergeStrategy) => {
    setMenuOpen(false);
    setBusy(true);
    setError(null);
    try {
      const answer = await commandBindings.gitMergePr(repoPath, strategy);
      if (answer.status === 'ok') {
        await store().refreshPrStatus();
        await store().refreshStatus();
      } else setError(answer.error);
    } catch (e) {
      setError(failureText(e, 'Failed to merge PR'));
    } finally {
      setBusy(false);
    }
  };

  const createPr = async () => {
    setBusy(true);
    setError(null);
    try {
      const answer = await commandBindings.gitCreatePr(repoPath);
      if (answer.status !== 'ok') {
        setError(answer.error);
        return;
      }
      openInBrowser(answer.data);
      for (const ms of kPrPollWaitsMs) {
        await wait(ms);
        await store().refreshPrStatus();
        if (store().prStatus?.state.toUpperCase() === 'OPEN') break;
      }
    } catch (e) {
      setError(failureText(e, 'Failed to create PR'));
    } finally {
      setBusy(false);
    }
  };

  const isOpen = pr?.state.toUpperCase() === 'OPEN';
  return (
    <>
      {isOpen ? (
        <button
          ref={setMenuButton}
          type="button"
          title="Merge pull request"
          disabled={busy}
          onMouseDown={(e) => e.stopPropagation()}
          onClick={() => setMenuOpen(!menuOpen)}
          className="rounded px-1.5 py-0.5 text-xs hover:bg-[var(--accent)] disabled:opacity-50"
        >
          {busy ? '…' : 'Merge'}
        </button>
      ) : (
        <button
          type="button"
          title="Create pull request"
          disabled={busy}
          onClick={() => void createPr()}
          className="shrink-0 rounded px-1.5 py-0.5 text-xs whitespace-nowrap hover:bg-[var(--accent)] disabled:opacity-50"
        >
          {busy ? '…' : 'Create PR'}
        </button>
      )}
      {menuOpen && (
        <Floating ref={menu} anchor={menuButton} place="below" widthPx={180} role="menu" label="Merge">
          {kStrategies.map(([label, strategy]) => (
            <button
              key={strategy}
              type="button"
              role="menuitem"
              onClick={() => void merge(strategy)}
              className="block w-full rounded px-1.5 py-1 text-left hover:bg-[var(--accent)]"
            >
              {label}
            </button>
          ))}
        </Floating>
      )}
      {error !== null && (
        // A line of its own under the row, whole: git's message says what to do.
        <span
          data-testid="pr-error"
          className="order-last basis-full text-[11px] break-words whitespace-pre-wrap text-[var(--destructive)]"
        >
          {error}
        </span>
      )}
    </>
  );
}

export function PrArea() {
  const repoPath = useGitStore((s) => s.repoPath);
  const isGitRepo = useGitStore((s) => s.isGitRepo);
  const pr = useGitStore((s) => s.prStatus);
  const branch = useGitStore((s) => s.branch);
  if (repoPath === null || !isGitRepo) return null;
  return (
    <>
      {pr !== null && <PrStatusBadge pr={pr} />}
      {!kTrunkBranches.has(branch ?? '') && <PrActions repoPath={repoPath} />}
    </>
  );
}
