// Shown while no project exists.
export function WelcomeScreen({
  onCreateProject,
  onOpenSettings,
}: {
  onCreateProject?: () => void;
  onOpenSettings?: () => void;
}) {
  return (
    <div
      className="flex h-full flex-col items-center justify-center gap-4 p-8 text-center"
      data-testid="welcome-screen"
    >
      <img src="/quorvane.svg" alt="" className="size-14 opacity-80" />
      <h1 className="text-xl font-semibold text-[var(--foreground)]">Welcome to Quorvane</h1>
      <p className="max-w-md text-sm text-[var(--muted-foreground)]">
        You don&apos;t have any projects yet. Create or open a project to get started with your development
        workspace.
      </p>
      <div className="flex gap-2">
        <button
          type="button"
          className="rounded bg-[var(--primary)] px-3 py-1.5 text-sm text-[var(--primary-foreground)] hover:opacity-90"
          onClick={onCreateProject}
        >
          Create a Project
        </button>
        <button
          type="button"
          className="rounded border border-[var(--border)] px-3 py-1.5 text-sm text-[var(--foreground)] hover:bg-[var(--accent)]"
          onClick={onOpenSettings}
        >
          Open Settings
        </button>
      </div>
    </div>
  );
}
