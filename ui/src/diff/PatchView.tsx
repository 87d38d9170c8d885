// Draws one file's unified patch, inline or side by side. The renderer draws
// only the rows near the screen and highlights in its workers, so a patch of
// many thousand lines shows its first rows at once and never stalls the page.
import { PatchDiff, Virtualizer, WorkerPoolContextProvider } from '@pierre/diffs/react';
import DiffsWorker from '@pierre/diffs/worker/worker-portable.js?worker';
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

// One highlighting job at a time per view; a second worker keeps another open diff from waiting.
const kPool = {
  poolOptions: { workerFactory: () => new DiffsWorker(), poolSize: 2 },
  highlighterOptions: {},
};

export default function PatchView({ patch, mode }: { patch: string; mode: ViewMode }) {
  const theme = useDocumentTheme();
  return (
    <WorkerPoolContextProvider {...kPool}>
      <div
        data-testid="patch-view"
        data-mode={mode}
        className="patch-view flex min-h-0 flex-1 flex-col text-[13px]"
      >
        <Virtualizer className="min-h-0 flex-1 overflow-auto">
          <PatchDiff
            patch={patch}
            options={{
              diffStyle: mode === 'side-by-side' ? 'split' : 'unified',
              disableFileHeader: true,
              overflow: 'wrap',
              themeType: theme,
            }}
          />
        </Virtualizer>
      </div>
    </WorkerPoolContextProvider>
  );
}
