import { act, render, waitFor } from '@testing-library/react';
import type { EditorView } from '@codemirror/view';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installFakeBridge } from '../test/installFake';
import { CodeEditorView, kEditCopyDelayMs, kEditSyncDelayMs } from './CodeEditorView';
import { handleFilesChanged, EditorReloadWatcher } from './EditorReloadWatcher';
import { useEditorBuffersStore } from './editor-buffers-store';
import { editorViewRegistry, kWholeTabKey } from './editor-view-registry';
import { pendingEdits } from './pending-edits';

// What CodeMirror measures with and jsdom lacks.
Range.prototype.getClientRects ??= () => [] as unknown as DOMRectList;
Range.prototype.getBoundingClientRect ??= () => new DOMRect();

const path = '/p/notes.txt';
const buffer = () => useEditorBuffersStore.getState().getBuffer(path);

let disk: string;

beforeEach(() => {
  disk = 'one\ntwo\n';
  installFakeBridge().on('read_file', () => disk);
  useEditorBuffersStore.setState({ buffers: [], activePath: null, recentPaths: [], anyDirty: false });
  useEditorBuffersStore.getState().openBuffer(path, '');
});

afterEach(() => {
  vi.useRealTimers();
});

/** Shows the file in an editor; resolves to its view once the text is loaded. */
async function showEditor(paneId?: string) {
  render(
    <CodeEditorView
      filePath={path}
      paneId={paneId}
      isDark
      hidden={false}
      onDirtyChange={(dirty) => useEditorBuffersStore.getState().setDirty(path, dirty)}
      onSave={() => {}}
      onLoad={() => {}}
    />,
  );
  return waitFor(
    () => {
      const v = editorViewRegistry.getByPaneId(paneId ?? kWholeTabKey);
      if (v === undefined) throw new Error('no editor yet');
      return v;
      // The first editor loads CodeMirror, slow on a loaded machine.
    },
    { timeout: 10000 },
  );
}

/** Types `text` at the end, as key presses do. */
function typeAtEnd(view: EditorView, text: string) {
  const end = view.state.doc.length;
  view.dispatch({ changes: { from: end, insert: text }, selection: { anchor: end + text.length } });
}
function eraseLast(view: EditorView) {
  const end = view.state.doc.length;
  view.dispatch({ changes: { from: end - 1, to: end }, selection: { anchor: end - 1 } });
}

describe('typing in the code editor', () => {
  it('marks the buffer dirty at once, settles flag and caret at the pause, copies the text when typing stops', async () => {
    const view = await showEditor();
    vi.useFakeTimers();
    typeAtEnd(view, 'x');
    expect(buffer()).toMatchObject({ dirty: true, content: 'one\ntwo\n', cursor: null });
    vi.advanceTimersByTime(kEditSyncDelayMs);
    expect(buffer()).toMatchObject({ dirty: true, content: 'one\ntwo\n', cursor: { line: 3, ch: 1 } });
    vi.advanceTimersByTime(kEditCopyDelayMs);
    expect(buffer()).toMatchObject({ dirty: true, content: 'one\ntwo\nx' });
  });

  it.each([
    ['typed back to the disk text', (v: EditorView) => (typeAtEnd(v, 'x'), eraseLast(v)), false],
    ['a letter typed and another erased', (v: EditorView) => (typeAtEnd(v, 'xy'), eraseLast(v)), true],
    ['the same length, another letter', (v: EditorView) => (eraseLast(v), typeAtEnd(v, 'z')), true],
  ])('%s: the pause settles the dirty flag before any copy', async (_name, edit, dirty) => {
    const view = await showEditor();
    vi.useFakeTimers();
    edit(view);
    vi.advanceTimersByTime(kEditSyncDelayMs);
    expect(buffer()).toMatchObject({ dirty, content: 'one\ntwo\n' });
  });

  it('hands text and caret over at once when the waiting edits are taken', async () => {
    const view = await showEditor();
    typeAtEnd(view, 'yz');
    pendingEdits.flush(path);
    expect(buffer()).toMatchObject({ dirty: true, content: 'one\ntwo\nyz', cursor: { line: 3, ch: 2 } });
  });

  it('two panes show the file: a save takes what was typed in the one opened first', async () => {
    const first = await showEditor('left');
    await showEditor('right');
    installFakeBridge()
      .on('read_file', () => disk)
      .on('write_file', ({ content }) => {
        disk = content as string;
        return null;
      });
    typeAtEnd(first, 'x');
    await act(() => useEditorBuffersStore.getState().saveBuffer(path));
    expect(disk).toBe('one\ntwo\nx');
  });

  it('after a save, typing back to the saved text is clean again', async () => {
    const view = await showEditor();
    installFakeBridge()
      .on('read_file', () => disk)
      .on('write_file', ({ content }) => {
        disk = content as string;
        return null;
      });
    typeAtEnd(view, 'x');
    await act(() => useEditorBuffersStore.getState().saveBuffer(path));
    expect(disk).toBe('one\ntwo\nx');
    vi.useFakeTimers();
    typeAtEnd(view, 'y');
    vi.advanceTimersByTime(kEditSyncDelayMs);
    expect(buffer()?.dirty).toBe(true);
    eraseLast(view);
    vi.advanceTimersByTime(kEditSyncDelayMs);
    expect(buffer()?.dirty).toBe(false);
  });

  it('a change on disk while typed-back edits wait for their copy reloads the editor', async () => {
    const view = await showEditor();
    render(<EditorReloadWatcher />);
    typeAtEnd(view, 'x');
    eraseLast(view);
    await waitFor(() => expect(buffer()?.dirty).toBe(false));
    disk = 'changed outside\n';
    act(() => handleFilesChanged([path]));
    await waitFor(() => expect(view.state.doc.toString()).toBe('changed outside\n'));
    expect(buffer()).toMatchObject({ dirty: false, content: 'changed outside\n' });
  });
});
