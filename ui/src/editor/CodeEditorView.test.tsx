import { render, waitFor } from '@testing-library/react';
import { beforeEach, describe, expect, it } from 'vitest';
import { installFakeBridge } from '../test/installFake';
import { CodeEditorView } from './CodeEditorView';
import { useEditorBuffersStore } from './editor-buffers-store';
import { editorViewRegistry, kWholeTabKey } from './editor-view-registry';
import { pendingEdits } from './pending-edits';

// What CodeMirror measures with and jsdom lacks.
Range.prototype.getClientRects ??= () => [] as unknown as DOMRectList;
Range.prototype.getBoundingClientRect ??= () => new DOMRect();

const path = '/p/notes.txt';
const buffer = () => useEditorBuffersStore.getState().getBuffer(path);

beforeEach(() => {
  installFakeBridge().answer('read_file', 'one\ntwo\n');
  useEditorBuffersStore.setState({ buffers: [], activePath: null, recentPaths: [], anyDirty: false });
  useEditorBuffersStore.getState().openBuffer(path, '');
});

async function typeAtEnd(text: string) {
  render(
    <CodeEditorView
      filePath={path}
      isDark
      hidden={false}
      onDirtyChange={(dirty) => useEditorBuffersStore.getState().setDirty(path, dirty)}
      onSave={() => {}}
      onLoad={() => {}}
    />,
  );
  const view = await waitFor(() => {
    const v = editorViewRegistry.getByPaneId(kWholeTabKey);
    if (v === undefined) throw new Error('no editor yet');
    return v;
  });
  const end = view.state.doc.length;
  view.dispatch({ changes: { from: end, insert: text }, selection: { anchor: end + text.length } });
}

describe('typing in the code editor', () => {
  it('marks the buffer dirty at once; text and caret follow at the pause', async () => {
    await typeAtEnd('x');
    expect(buffer()).toMatchObject({ dirty: true, content: 'one\ntwo\n', cursor: null });
    await waitFor(() =>
      expect(buffer()).toMatchObject({ content: 'one\ntwo\nx', cursor: { line: 3, ch: 1 } }),
    );
  });

  it('hands text and caret over at once when the waiting edits are taken', async () => {
    await typeAtEnd('yz');
    pendingEdits.flush(path);
    expect(buffer()).toMatchObject({ dirty: true, content: 'one\ntwo\nyz', cursor: { line: 3, ch: 2 } });
  });
});
