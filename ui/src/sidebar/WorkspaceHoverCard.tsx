// The card that opens when the pointer rests on a workspace's name: its
// branch, last commit and how far it is from its upstream.
import { useEffect, useRef, useState, type ReactNode } from 'react';
import { commandBindings, type ChangesStatusInfo, type GitLogEntry } from '../bridge';
import { Floating } from './Floating';

/** How long the pointer rests on the name before the card opens, in ms. */
export const kHoverCardDelayMs = 300;
/** Commit ids are shown this many characters long. */
const kShortShaLength = 7;

interface Details {
  commit: GitLogEntry | null;
  changes: ChangesStatusInfo | null;
}

function CardBody({ branch, folder }: { branch: string | null; folder: string }) {
  const [details, setDetails] = useState<Details | null>(null);
  useEffect(() => {
    let current = true;
    void Promise.all([commandBindings.gitLogOne(folder), commandBindings.getChangesStatus(folder)]).then(
      ([log, changes]) => {
        if (!current) return;
        setDetails({
          commit: log.status === 'ok' ? log.data : null,
          changes: changes.status === 'ok' ? changes.data : null,
        });
      },
    );
    return () => {
      current = false;
    };
  }, [folder]);

  if (details === null)
    return (
      <div data-testid="hover-card-loading" className="space-y-1.5">
        <div className="h-3 w-2/3 animate-pulse rounded bg-[var(--muted)]" />
        <div className="h-3 w-full animate-pulse rounded bg-[var(--muted)]" />
      </div>
    );
  const { commit, changes } = details;
  const changed = changes === null ? 0 : changes.staged.length + changes.unstaged.length;
  return (
    <div className="space-y-1">
      {branch !== null && <div className="font-medium">{branch}</div>}
      {commit === null ? (
        <div className="text-[var(--muted-foreground)]">No commits yet</div>
      ) : (
        <div>
          <p className="line-clamp-2">{commit.message}</p>
          <code className="text-[var(--muted-foreground)]">{commit.sha.slice(0, kShortShaLength)}</code>
        </div>
      )}
      {changes !== null && <div>{`${changed} ${changed === 1 ? 'file' : 'files'} changed`}</div>}
      {changes !== null && changes.has_upstream && (
        <div>{`${changes.ahead} ahead · ${changes.behind} behind`}</div>
      )}
    </div>
  );
}

export function WorkspaceHoverCard({
  branch,
  folder,
  children,
}: {
  branch: string | null;
  folder: string;
  children: ReactNode;
}) {
  // The name the card hangs from while it is open.
  const [anchor, setAnchor] = useState<HTMLElement | null>(null);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const cancel = () => {
    if (timer.current !== null) clearTimeout(timer.current);
    timer.current = null;
  };
  useEffect(() => cancel, []);
  return (
    <span
      data-workspace-name=""
      className="relative min-w-0 truncate"
      onMouseEnter={(e) => {
        cancel();
        const target = e.currentTarget;
        timer.current = setTimeout(() => setAnchor(target), kHoverCardDelayMs);
      }}
      onMouseLeave={() => {
        cancel();
        setAnchor(null);
      }}
    >
      {children}
      {anchor !== null && (
        <Floating anchor={anchor} place="beside" widthPx={240} role="tooltip">
          <CardBody branch={branch} folder={folder} />
        </Floating>
      )}
    </span>
  );
}
