import { act, fireEvent, render, screen } from '@testing-library/react';
import { beforeEach, describe, expect, it } from 'vitest';
import { useCloseConfirmStore } from '../session/close-confirm-store';
import { useTabsStore } from '../tabs/tabs-store';
import { editorCommands } from './editor-commands';
import { useEditorBuffersStore } from './editor-buffers-store';
import { useEditorPanesStore } from './editor-panes-store';
import { editorViewRegistry, kWholeTabKey } from './editor-view-registry';
import { EditorTabStrip } from './EditorTabStrip';

const store = () => useEditorBuffersStore.getState();
const tab = (path: string) => document.querySelector(`[data-editor-tab="${path}"]`) as HTMLElement;

beforeEach(() => {
  useEditorBuffersStore.setState({ buffers: [], activePath: null, recentPaths: [], anyDirty: false });
  useEditorPanesStore.setState({ panes: {}, lastFocusedEditorPaneId: null });
  useCloseConfirmStore.getState().clear();
  for (const p of ['/p/a.ts', '/p/b.ts', '/p/c.ts']) store().openBuffer(p, 'text of ' + p);
});

describe('editor tab strip', () => {
  it('puts pinned tabs first and marks dirty ones', () => {
    store().togglePin('/p/c.ts');
    store().updateContent('/p/b.ts', 'changed');
    render(<EditorTabStrip shownPath="/p/c.ts" />);
    const tabs = [...document.querySelectorAll('[data-editor-tab]')].map((t) => t.getAttribute('title'));
    expect(tabs).toEqual(['/p/c.ts', '/p/a.ts', '/p/b.ts']);
    expect(tab('/p/b.ts').querySelector('[data-testid=dirty-dot]')).not.toBeNull();
    expect(tab('/p/a.ts').querySelector('[data-testid=dirty-dot]')).toBeNull();
    expect(screen.getByRole('button', { name: 'Unpin tab' })).toBeInTheDocument();
  });

  it('a middle click closes a clean tab and asks about a dirty one', () => {
    store().updateContent('/p/b.ts', 'changed');
    render(<EditorTabStrip shownPath="/p/a.ts" />);
    fireEvent(tab('/p/a.ts'), new MouseEvent('auxclick', { bubbles: true, button: 1 }));
    expect(store().getBuffer('/p/a.ts')).toBeUndefined();
    fireEvent(tab('/p/b.ts'), new MouseEvent('auxclick', { bubbles: true, button: 1 }));
    expect(store().getBuffer('/p/b.ts')).toBeDefined();
    expect(useCloseConfirmStore.getState().pendingPaths).toEqual(['/p/b.ts']);
  });

  it('a click shows the buffer in its split pane, or makes it active in the editor tab', () => {
    useEditorPanesStore.getState().createPane('pane-1', '/p/a.ts');
    const { unmount } = render(<EditorTabStrip paneId="pane-1" shownPath="/p/a.ts" />);
    fireEvent.click(tab('/p/b.ts'));
    expect(useEditorPanesStore.getState().getActivePath('pane-1')).toBe('/p/b.ts');
    expect(store().activePath).toBe('/p/c.ts');
    unmount();
    render(<EditorTabStrip shownPath="/p/c.ts" />);
    fireEvent.click(tab('/p/a.ts'));
    expect(store().activePath).toBe('/p/a.ts');
  });
});

describe('go to line', () => {
  it('puts the caret of the editor tab at the start of line 1 when no split editor has the focus', async () => {
    const { EditorView } = await import('@codemirror/view');
    const view = new EditorView({ doc: 'one\ntwo\nthree', parent: document.body });
    view.dispatch({ selection: { anchor: 9 } });
    editorViewRegistry.register(kWholeTabKey, view, '/a.ts');
    act(() => useTabsStore.setState({ focusedPaneId: 'some-terminal' }));
    editorCommands.goToLine(1);
    expect(view.state.selection.main.head).toBe(0);
    editorCommands.goToLine(99);
    expect(view.state.selection.main.head).toBe(8);
    editorViewRegistry.clear();
    view.destroy();
  });
});
