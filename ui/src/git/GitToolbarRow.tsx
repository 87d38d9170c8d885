// The row under the sidebar's title while the selected project is a
// repository: branch selector, pull-request area, then push and pull.
import { useState, type ReactNode } from 'react';
import { BranchSelector } from './BranchSelector';
import { useGitStore } from './git-store';
import { PrArea } from './PrArea';

function CountButton({
  label,
  title,
  count,
  busy,
  disabled,
  onClick,
  children,
}: {
  label: string;
  title: string;
  count: number;
  busy: boolean;
  disabled: boolean;
  onClick(): void;
  children: ReactNode;
}) {
  return (
    <button
      type="button"
      aria-label={label}
      title={title}
      disabled={disabled}
      aria-busy={busy}
      onClick={onClick}
      className="relative flex items-center gap-0.5 rounded px-1.5 py-0.5 text-xs hover:bg-[var(--accent)] disabled:opacity-40"
    >
      <span aria-hidden className={busy ? 'inline-block animate-spin' : ''}>
        {busy ? '◌' : children}
      </span>
      {count > 0 && !busy && <span className="text-[10px] text-[var(--muted-foreground)]">{count}</span>}
    </button>
  );
}

function PushButton() {
  const ahead = useGitStore((s) => s.ahead);
  const hasUpstream = useGitStore((s) => s.hasUpstream);
  const [busy, setBusy] = useState(false);
  const title = !hasUpstream ? 'Publish branch' : ahead > 0 ? `Push ${ahead} commit(s)` : 'Push';
  const push = async () => {
    if (busy || useGitStore.getState().repoPath === null) return;
    setBusy(true);
    await useGitStore.getState().push();
    setBusy(false);
  };
  return (
    <CountButton
      label="Push"
      title={title}
      count={ahead}
      busy={busy}
      disabled={ahead === 0 && hasUpstream && !busy}
      onClick={() => void push()}
    >
      ↑
    </CountButton>
  );
}

function PullButton() {
  const behind = useGitStore((s) => s.behind);
  const [busy, setBusy] = useState(false);
  const pull = async () => {
    if (busy || useGitStore.getState().repoPath === null) return;
    setBusy(true);
    await useGitStore.getState().pull();
    setBusy(false);
  };
  return (
    <CountButton
      label="Pull"
      title={behind > 0 ? `Pull ${behind} commit(s)` : 'Pull'}
      count={behind}
      busy={busy}
      disabled={busy}
      onClick={() => void pull()}
    >
      ↓
    </CountButton>
  );
}

export function GitToolbarRow({ mirrored }: { mirrored: boolean }) {
  const isGitRepo = useGitStore((s) => s.isGitRepo);
  if (!isGitRepo) return null;
  return (
    <div
      data-testid="git-toolbar-row"
      className={`flex flex-wrap items-center gap-1 px-2 py-1 ${mirrored ? 'flex-row-reverse' : ''}`}
    >
      <BranchSelector />
      <PrArea />
      <div className="flex-1" />
      <PushButton />
      <PullButton />
    </div>
  );
}
