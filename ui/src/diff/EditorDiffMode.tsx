// The Diff mode of the code editor: the buffer's unsaved edits as a patch
// computed here, or without unsaved edits the file's changes in git.
import { lazy, Suspense, useEffect, useMemo, useState } from 'react';
import { commandBindings } from '../bridge';
import { Counts, ModeToggle, PatchFallback } from './DiffView';
import { localPatch, patchCounts } from './local-patch';
import type { ViewMode } from './PatchView';
import { failureText } from '../notifications/failure-text';

const PatchView = lazy(() => import('./PatchView'));

export interface EditorDiffModeProps {
  /** Absolute. */
  filePath: string;
  /** May be empty. */
  repoPath: string;
  originalContent?: string;
  currentContent?: string;
}

/** The file's path relative to the repository; a file outside it is sent unchanged. */
export function repoRelativePath(filePath: string, repoPath: string): string {
  const file = filePath.replace(/\\/g, '/');
  const repo = repoPath.replace(/\\/g, '/').replace(/\/$/, '');
  return repo !== '' && file.startsWith(repo + '/') ? file.slice(repo.length + 1) : filePath;
}

type Fetched = { key: string; patch: string; error: string | null };

export function EditorDiffMode({ filePath, repoPath, originalContent, currentContent }: EditorDiffModeProps) {
  const [mode, setMode] = useState<ViewMode>('inline');
  const unsaved =
    originalContent !== undefined && currentContent !== undefined && originalContent !== currentContent;
  const key = `${filePath}\n${repoPath}`;
  const [fetched, setFetched] = useState<Fetched | null>(null);
  const local = useMemo(
    () => (unsaved ? localPatch(originalContent, currentContent, filePath) : ''),
    [unsaved, originalContent, currentContent, filePath],
  );

  useEffect(() => {
    if (unsaved) return;
    let live = true;
    commandBindings.getFilePatchWithBase(repoPath, repoRelativePath(filePath, repoPath), 'Unstaged').then(
      (answer) => {
        if (!live) return;
        if (answer.status === 'ok') setFetched({ key, patch: answer.data, error: null });
        else setFetched({ key, patch: '', error: answer.error });
      },
      (e: unknown) => live && setFetched({ key, patch: '', error: failureText(e) }),
    );
    return () => {
      live = false;
    };
  }, [unsaved, filePath, repoPath, key]);

  const current = fetched !== null && fetched.key === key ? fetched : null;
  if (!unsaved && current === null) return <PatchFallback />;
  if (!unsaved && current?.error != null)
    return <p className="p-4 text-sm text-[var(--destructive)]">{current.error}</p>;
  const patch = unsaved ? local : (current?.patch ?? '');
  if (patch.trim() === '')
    return (
      <div className="flex h-full items-center justify-center text-sm text-[var(--muted-foreground)]">
        No changes — file matches the staged version
      </div>
    );
  const { additions, deletions } = patchCounts(patch);
  return (
    <div data-testid="editor-diff-mode" className="flex h-full min-h-0 flex-col">
      <div className="flex items-center gap-2 border-b border-[var(--border)] px-3 py-1 text-xs">
        <span>{unsaved ? 'Unsaved changes' : 'Git changes'}</span>
        <span className="flex-1 text-center">
          <Counts additions={additions} deletions={deletions} separator=" / " />
        </span>
        <ModeToggle mode={mode} onChange={setMode} />
      </div>
      <Suspense fallback={<PatchFallback />}>
        <PatchView patch={patch} mode={mode} />
      </Suspense>
    </div>
  );
}

export default EditorDiffMode;
