// One file's editor: reads the file, shows the buffer's text in CodeMirror,
// keeps the buffer in step with typing and with reloads from disk.
import { useEffect, useRef, useState } from 'react';
import { commandBindings } from '../bridge';
import { useSettingsStore } from '../settings/settings-store';
import type { CodeEditorHandle, Text } from './codemirror-setup';
import { saveAndReport } from './editor-commands';
import { useEditorBuffersStore } from './editor-buffers-store';
import { editorViewRegistry, kWholeTabKey } from './editor-view-registry';
import { languageForPath } from './modes';
import { pendingEdits } from './pending-edits';
import { failureText } from '../notifications/failure-text';

/** How long typing pauses before the dirty flag and the caret are settled, in milliseconds. */
export const kEditSyncDelayMs = 150;
/**
 * How long typing pauses before the whole text is copied into the buffer, in
 * milliseconds. The copy of a large file costs a frame, so it waits for the
 * typist to stop; whatever reads the buffer takes the waiting edits first.
 */
export const kEditCopyDelayMs = 1000;

export const kDefaultEditorFont = "'Cascadia Code', 'Fira Code', Consolas, monospace";

export interface LoadState {
  loading: boolean;
  error: string | null;
  /** The text read from disk, once loaded. */
  loaded: string | null;
}

export function CodeEditorView({
  filePath,
  paneId,
  isDark,
  hidden,
  onDirtyChange,
  onSave,
  onLoad,
}: {
  filePath: string;
  paneId?: string;
  isDark: boolean;
  /** Another mode is shown: the editor stays mounted so its history and scroll survive. */
  hidden: boolean;
  onDirtyChange(dirty: boolean): void;
  onSave(path: string): void;
  onLoad(state: LoadState): void;
}) {
  const container = useRef<HTMLDivElement | null>(null);
  const handle = useRef<CodeEditorHandle | null>(null);
  const baseline = useRef('');
  /** `baseline` as a document, compared with the editor's without copying it; null: compare the text. */
  const baselineDoc = useRef<Text | null>(null);
  /** The text the buffer last got from this view, or gave it, and the editor's document of it. */
  const synced = useRef('');
  const syncedDoc = useRef<Text | null>(null);
  /** Set while typed edits wait to be copied into the buffer. */
  const syncTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const [state, setState] = useState<LoadState>({ loading: true, error: null, loaded: null });
  const fontFamily = useSettingsStore((s) => s.terminalFontFamily);
  const fontSize = useSettingsStore((s) => s.terminalFontSize);
  const latest = useRef({ onDirtyChange, onSave, onLoad, isDark });
  useEffect(() => {
    latest.current = { onDirtyChange, onSave, onLoad, isDark };
  });

  useEffect(() => {
    latest.current.onLoad(state);
  }, [state]);

  useEffect(() => {
    let gone = false;
    let caret: { line: number; ch: number } | null = null;
    let cursorTimer: ReturnType<typeof setTimeout> | null = null;
    let settleTimer: ReturnType<typeof setTimeout> | null = null;
    let docOf: ((text: string) => Text | null) | null = null;
    const key = paneId ?? kWholeTabKey;
    void (async () => {
      let loaded: string;
      try {
        const answer = await commandBindings.readFile(filePath);
        if (answer.status === 'error') throw new Error(answer.error);
        loaded = answer.data;
      } catch (e) {
        if (!gone) setState({ loading: false, error: failureText(e), loaded: null });
        return;
      }
      if (gone) return;
      const setup = await import('./codemirror-setup');
      docOf = setup.docOf;
      const language = await setup.loadLanguage(languageForPath(filePath));
      if (gone || container.current === null) return;
      const store = useEditorBuffersStore.getState();
      const buffer = store.getBuffer(filePath);
      const dirty = buffer?.dirty === true;
      const doc = dirty ? buffer.content : loaded;
      baseline.current = dirty ? buffer.originalContent : loaded;
      store.replaceCleanContent(filePath, loaded);
      const editor = setup.createCodeEditor({
        parent: container.current,
        doc,
        isDark: latest.current.isDark,
        language,
        onSave: () =>
          void saveAndReport(filePath).then(() => {
            if (useEditorBuffersStore.getState().getBuffer(filePath)?.dirty === false) {
              setBaseline(useEditorBuffersStore.getState().getBuffer(filePath)?.originalContent ?? '');
              latest.current.onSave(filePath);
            }
          }),
        onDocChange() {
          // The dot shows at once; the exact comparison waits for the pause.
          if (useEditorBuffersStore.getState().getBuffer(filePath)?.dirty === false)
            latest.current.onDirtyChange(true);
          if (settleTimer !== null) clearTimeout(settleTimer);
          settleTimer = setTimeout(settleDirty, kEditSyncDelayMs);
          if (syncTimer.current !== null) clearTimeout(syncTimer.current);
          syncTimer.current = setTimeout(syncEdits, kEditCopyDelayMs);
        },
        onCursor(line, ch) {
          // The caret reaches the buffer at the same pause: a store write per
          // key would draw the tabs and the pane again on every key.
          caret = { line, ch };
          if (cursorTimer === null) cursorTimer = setTimeout(writeCursor, kEditSyncDelayMs);
        },
      });
      handle.current = editor;
      synced.current = doc;
      syncedDoc.current = editor.view.state.doc;
      baselineDoc.current = dirty
        ? setup.docOf(buffer.originalContent)
        : doc.includes('\r')
          ? null
          : syncedDoc.current;
      pendingEdits.set(filePath, flushWaiting);
      editorViewRegistry.register(key, editor.view, filePath);
      const cursor = buffer?.cursor;
      if (cursor)
        requestAnimationFrame(() => {
          try {
            if (handle.current === editor) editor.placeCaret(cursor.line, cursor.ch);
          } catch {
            // A caret that no longer fits is simply not restored.
          }
        });
      setState({ loading: false, error: null, loaded });
    })();
    function setBaseline(text: string) {
      baseline.current = text;
      baselineDoc.current =
        text === synced.current && syncedDoc.current !== null && !text.includes('\r')
          ? syncedDoc.current
          : (docOf?.(text) ?? null);
    }
    // At the pause: the dirty flag from comparing documents, which shares
    // their unchanged parts instead of copying the text.
    function settleDirty() {
      if (settleTimer !== null) clearTimeout(settleTimer);
      settleTimer = null;
      writeCursor();
      const editor = handle.current;
      if (editor === null || syncTimer.current === null) return;
      // Saves from elsewhere (the palette, the Save button) move the disk text.
      const original = useEditorBuffersStore.getState().getBuffer(filePath)?.originalContent;
      if (original !== undefined && original !== baseline.current) setBaseline(original);
      if (baselineDoc.current === null) return;
      latest.current.onDirtyChange(!editor.view.state.doc.eq(baselineDoc.current));
    }
    function writeCursor() {
      if (cursorTimer !== null) clearTimeout(cursorTimer);
      cursorTimer = null;
      if (caret !== null) useEditorBuffersStore.getState().updateCursor(filePath, caret);
      caret = null;
    }
    // The editor's text into the buffer: the one copy of the whole document per pause in typing.
    function syncEdits() {
      if (settleTimer !== null) clearTimeout(settleTimer);
      settleTimer = null;
      writeCursor();
      // Nothing typed since the last copy: the buffer may hold newer text from another mode.
      if (syncTimer.current === null) return;
      clearTimeout(syncTimer.current);
      syncTimer.current = null;
      const editor = handle.current;
      if (editor === null) return;
      const text = editor.view.state.doc.toString();
      synced.current = text;
      syncedDoc.current = editor.view.state.doc;
      latest.current.onDirtyChange(text !== baseline.current);
      useEditorBuffersStore.getState().updateContent(filePath, text);
    }
    // Only typing not yet copied is taken: the editor's text may be older than
    // the buffer while another mode (a plan or review surface) changed it.
    function flushWaiting() {
      writeCursor();
      if (syncTimer.current !== null) syncEdits();
    }
    return () => {
      gone = true;
      flushWaiting();
      pendingEdits.delete(filePath, flushWaiting);
      const editor = handle.current;
      handle.current = null;
      if (editor !== null) {
        editorViewRegistry.unregister(key, editor.view);
        editor.destroy();
      }
    };
  }, [filePath, paneId]);

  useEffect(() => {
    handle.current?.setDark(isDark);
  }, [isDark]);

  // A reload from disk (or another surface) replaced a clean buffer's text.
  useEffect(
    () =>
      useEditorBuffersStore.subscribe((s) => {
        const editor = handle.current;
        const buffer = s.buffers.find((b) => b.path === filePath);
        if (editor === null || buffer === undefined || buffer.dirty || syncTimer.current !== null) return;
        if (buffer.content === synced.current) return;
        synced.current = buffer.content;
        editor.replaceDoc(buffer.content);
        syncedDoc.current = editor.view.state.doc;
        baseline.current = buffer.content;
        baselineDoc.current = buffer.content.includes('\r') ? null : syncedDoc.current;
        latest.current.onDirtyChange(false);
      }),
    [filePath],
  );

  // Back in Raw: other modes may have changed the buffer meanwhile.
  useEffect(() => {
    const editor = handle.current;
    if (hidden || editor === null) return;
    const content = useEditorBuffersStore.getState().getBuffer(filePath)?.content;
    if (content !== undefined && content !== synced.current) {
      synced.current = content;
      editor.replaceDoc(content);
      syncedDoc.current = editor.view.state.doc;
    }
  }, [hidden, filePath]);

  return (
    <div className="relative h-full min-h-0" style={{ display: hidden ? 'none' : undefined }}>
      {state.loading && <div className="p-4 text-sm text-[var(--muted-foreground)]">Loading...</div>}
      {state.error !== null && (
        <div className="p-4 text-sm whitespace-pre-wrap text-[var(--destructive)]">{state.error}</div>
      )}
      <div
        ref={container}
        data-testid="editor"
        className={'quor-editor ' + (isDark ? 'dark' : 'light')}
        style={
          {
            '--editor-font-family': fontFamily ?? kDefaultEditorFont,
            '--editor-font-size': String(fontSize || 14) + 'px',
            display: state.loading || state.error !== null ? 'none' : undefined,
          } as React.CSSProperties
        }
      />
    </div>
  );
}
