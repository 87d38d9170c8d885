// The changes of the picked repository; a placeholder until the panel is built.
export function GitChangesPanel({ repoPath }: { repoPath: string | null }) {
  return (
    <div className="px-3 py-2 text-xs text-[var(--muted-foreground)]" data-testid="git-changes-panel">
      {repoPath === null ? 'No repository' : ''}
    </div>
  );
}
