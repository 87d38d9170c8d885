// The code editor pane: the strip of file tabs over the shown buffer, in one
// of the modes its file offers. Used as the workspace editor tab (no pane id)
// and as an editor tile of a split layout.
import { lazy, Suspense, useCallback, useMemo, useState, type ReactNode } from 'react';
import { ViewErrorBoundary } from '../app/SurfaceErrorBoundary';
import { CodeEditorView, type LoadState } from './CodeEditorView';
import { saveAndReport } from './editor-commands';
import { useEditorBuffersStore, type EditorBuffersState } from './editor-buffers-store';
import { useSelectedProject } from '../tabs/workspace-link';
import { useEditorPanesStore } from './editor-panes-store';
import { editorViewRegistry } from './editor-view-registry';
import { pendingEdits } from './pending-edits';
import { EditorTabStrip } from './EditorTabStrip';
import { modesForFile, type EditorMode, type ModeEntry } from './modes';
import { useIsDark } from './use-is-dark';
import { ViewScriptsControl } from '../html-review/ViewScriptsControl';
import { isTooLargeToView, ViewTooLarge } from '../html-review/ViewTooLarge';
import './editor.css';

const RenderedPreview = lazy(() => import('./RenderedPreview'));
const MdxSurface = lazy(() => import('../markdown/MdxSurface'));
const EditorDiffMode = lazy(() => import('../diff/EditorDiffMode'));
const HtmlView = lazy(() => import('../html-review/HtmlView'));
const PlanSurface = lazy(() => import('../plan-editor/PlanSurface'));
const HtmlVisualEditor = lazy(() => import('../html-review/HtmlVisualEditor'));

/** Modes whose surfaces this interface has; the others are not offered. */
const kBuiltModes = new Set<EditorMode>([
  'raw',
  'rendered',
  'plan',
  'canvas',
  'prototype',
  'diff',
  'view',
  'visual',
]);

/** The modes offered for `path`, in order; the first is where the file opens. */
export function offeredModes(path: string): ModeEntry[] {
  return modesForFile(path).filter((m) => kBuiltModes.has(m.mode));
}

function ModeBar({
  modes,
  current,
  isDark,
  onPick,
  children,
}: {
  modes: ModeEntry[];
  current: EditorMode;
  isDark: boolean;
  onPick(mode: EditorMode): void;
  children?: ReactNode;
}) {
  return (
    <div className={'quor-mode-bar ' + (isDark ? 'dark' : 'light')} role="toolbar" aria-label="Editor mode">
      {modes.map((m) => (
        <button
          key={m.label}
          type="button"
          data-mode={m.mode}
          aria-pressed={m.mode === current && m.disabledReason === undefined}
          aria-disabled={m.disabledReason !== undefined}
          title={m.disabledReason}
          className={m.mode === current && m.disabledReason === undefined ? 'current' : undefined}
          onClick={() => {
            if (m.disabledReason === undefined) onPick(m.mode);
          }}
        >
          {m.label}
        </button>
      ))}
      {children}
    </div>
  );
}

function BufferView({ path, paneId, repoPath }: { path: string; paneId?: string; repoPath: string }) {
  const isDark = useIsDark();
  const modes = offeredModes(path);
  const [mode, setMode] = useState<EditorMode>(modes[0]?.mode ?? 'raw');
  const [load, setLoad] = useState<LoadState>({ loading: true, error: null, loaded: null });
  // Only what is shown: the caret and the typed text reach the buffer at
  // pauses in typing, and Raw mode has no use for them.
  const find = (s: EditorBuffersState) => s.buffers.find((b) => b.path === path);
  const dirty = useEditorBuffersStore((s) => find(s)?.dirty === true);
  const texts = mode !== 'raw';
  const bufferContent = useEditorBuffersStore((s) => (texts ? find(s)?.content : undefined));
  const originalContent = useEditorBuffersStore((s) => (texts ? find(s)?.originalContent : undefined));
  const onDirtyChange = useCallback(
    (dirty: boolean) => {
      useEditorBuffersStore.getState().setDirty(path, dirty);
    },
    [path],
  );
  const onSave = useCallback((saved: string) => console.info('[editor] saved:', saved), []);
  const content = bufferContent ?? load.loaded ?? '';
  const ready = !load.loading && load.error === null;
  const tooLarge = useMemo(() => mode === 'view' && isTooLargeToView(content), [mode, content]);
  return (
    <div className="flex min-h-0 flex-1 flex-col">
      <ModeBar
        modes={modes}
        current={mode}
        isDark={isDark}
        onPick={(next) => {
          // Other modes read the buffer: it takes the editor's latest text first.
          pendingEdits.flush(path);
          setMode(next);
        }}
      >
        {mode === 'view' && <ViewScriptsControl path={path} />}
      </ModeBar>
      <div className="relative min-h-0 flex-1 overflow-hidden">
        <ViewErrorBoundary resetKey={path}>
          <CodeEditorView
            filePath={path}
            paneId={paneId}
            isDark={isDark}
            hidden={mode !== 'raw'}
            onDirtyChange={onDirtyChange}
            onSave={onSave}
            onLoad={setLoad}
          />
        </ViewErrorBoundary>
        {mode !== 'raw' && ready && (
          <div className="absolute inset-0 overflow-auto">
            <ViewErrorBoundary resetKey={`${path}\n${mode}`}>
              <Suspense fallback={null}>
                {mode === 'rendered' && <RenderedPreview content={content} filePath={path} isDark={isDark} />}
                {mode === 'diff' && (
                  <EditorDiffMode
                    filePath={path}
                    repoPath={repoPath}
                    originalContent={originalContent ?? load.loaded ?? ''}
                    currentContent={content}
                  />
                )}
                {mode === 'plan' && <PlanSurface content={content} filePath={path} isDark={isDark} />}
                {(mode === 'canvas' || mode === 'prototype') && (
                  <MdxSurface content={content} filePath={path} isDark={isDark} kind={mode} />
                )}
                {mode === 'view' &&
                  (tooLarge ? (
                    <ViewTooLarge
                      onShowSource={() => {
                        setMode('raw');
                        // The keyboard goes on into the source it asked for.
                        editorViewRegistry.focusWhenShown(path);
                      }}
                    />
                  ) : (
                    <HtmlView content={content} filePath={path} />
                  ))}
                {mode === 'visual' && <HtmlVisualEditor content={content} filePath={path} />}
              </Suspense>
            </ViewErrorBoundary>
          </div>
        )}
        {mode === 'raw' && dirty && (
          <button
            type="button"
            className="quor-save-button"
            title="Save (Ctrl+S)"
            aria-label="Save"
            onClick={() => void saveAndReport(path)}
          >
            <svg
              width="18"
              height="18"
              viewBox="0 0 16 16"
              fill="none"
              stroke="currentColor"
              strokeWidth="1.5"
            >
              <path d="M3 2h8l2 2v10H3z M5 2v4h6V2 M5 14v-5h6v5" strokeLinejoin="round" />
            </svg>
          </button>
        )}
      </div>
    </div>
  );
}

export default function EditorPane({ paneId }: { paneId?: string }) {
  const repoPath = useSelectedProject()?.mainRepoPath ?? '';
  const activePath = useEditorBuffersStore((s) => s.activePath);
  const panePath = useEditorPanesStore((s) =>
    paneId === undefined ? null : (s.panes[paneId]?.activePath ?? null),
  );
  const shown = paneId === undefined ? activePath : panePath;
  const open = useEditorBuffersStore((s) => shown !== null && s.buffers.some((b) => b.path === shown));
  return (
    <div
      className="flex h-full min-h-0 flex-col bg-[var(--background)]"
      data-testid="editor-pane"
      data-pane-id={paneId ?? 'whole-tab'}
    >
      <EditorTabStrip paneId={paneId} shownPath={open ? shown : null} />
      {open && shown !== null ? (
        <BufferView key={shown} path={shown} paneId={paneId} repoPath={repoPath} />
      ) : (
        <div className="flex flex-1 items-center justify-center text-sm text-[var(--muted-foreground)]">
          Open a file to start editing
        </div>
      )}
    </div>
  );
}
