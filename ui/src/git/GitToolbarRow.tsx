// The branch selector, pull-request status and push and pull buttons above
// the sidebar's sections; shown only while the git panel reports a repository.
import { useGitStore } from './git-store';

export function GitToolbarRow({ mirrored }: { mirrored: boolean }) {
  const isRepo = useGitStore((s) => s.isRepo);
  if (!isRepo) return null;
  return (
    <div
      data-testid="git-toolbar-row"
      className={`flex items-center gap-1 px-2 py-1 ${mirrored ? 'flex-row-reverse' : ''}`}
    />
  );
}
