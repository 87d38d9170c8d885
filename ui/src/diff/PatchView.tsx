// Draws one file's unified patch, inline or side by side. Highlighting runs
// on the page without the renderer's worker pool.
import { PatchDiff } from '@pierre/diffs/react';
import { useSyncExternalStore } from 'react';

export type ViewMode = 'inline' | 'side-by-side';

function subscribeTheme(onChange: () => void): () => void {
  const observer = new MutationObserver(onChange);
  observer.observe(document.documentElement, { attributes: true, attributeFilter: ['data-theme'] });
  return () => observer.disconnect();
}

/** The interface's theme as the document carries it, so the patch follows the settings. */
function useDocumentTheme(): 'light' | 'dark' {
  return useSyncExternalStore(subscribeTheme, () =>
    document.documentElement.getAttribute('data-theme') === 'light' ? 'light' : 'dark',
  );
}

export default function PatchView({ patch, mode }: { patch: string; mode: ViewMode }) {
  const theme = useDocumentTheme();
  return (
    <div data-testid="patch-view" data-mode={mode} className="min-h-0 flex-1 overflow-auto text-[13px]">
      <PatchDiff
        patch={patch}
        disableWorkerPool
        options={{
          diffStyle: mode === 'side-by-side' ? 'split' : 'unified',
          disableFileHeader: true,
          overflow: 'wrap',
          themeType: theme,
        }}
      />
    </div>
  );
}
