import { act, render } from '@testing-library/react';
import { toast } from 'sonner';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { useNotificationsStore } from '../notifications/notifications-store';
import { useCloseConfirmStore } from '../session/close-confirm-store';
import { installFakeBridge } from '../test/installFake';
import type { FakeBridge } from '../test/fakeBridge';
import { editorCommands } from './editor-commands';
import { kRecentPathsLimit, useEditorBuffersStore } from './editor-buffers-store';
import { useEditorPanesStore } from './editor-panes-store';
import { useTabsStore } from '../tabs/tabs-store';
import { pendingEdits } from './pending-edits';
import { EditorReloadWatcher, handleFilesChanged, normalizeWatchedPath } from './EditorReloadWatcher';

vi.mock('sonner', () => ({
  toast: Object.assign(vi.fn(), {
    error: vi.fn(),
    success: vi.fn(),
    warning: vi.fn(),
    info: vi.fn(),
    dismiss: vi.fn(),
  }),
}));

const store = () => useEditorBuffersStore.getState();
const paths = () => store().buffers.map((b) => b.path);

/** Opens `list` in order, each with its own path as text. */
function open(...list: string[]) {
  for (const p of list) store().openBuffer(p, p);
}

/** Waits until every pending promise of the fake bridge has settled. */
const settle = () => act(() => new Promise<void>((r) => setTimeout(r, 0)));

let bridge: FakeBridge;
let disk: Map<string, string>;

beforeEach(() => {
  useEditorBuffersStore.setState({ buffers: [], activePath: null, recentPaths: [], anyDirty: false });
  useCloseConfirmStore.getState().clear();
  useTabsStore.setState({ tabs: [], panes: {}, activeTabId: null, focusedPaneId: null });
  useEditorPanesStore.setState({ panes: {}, lastFocusedEditorPaneId: null });
  vi.mocked(toast).mockClear();
  vi.mocked(toast.dismiss).mockClear();
  useNotificationsStore.getState().clear();
  disk = new Map();
  bridge = installFakeBridge()
    .on('read_file', ({ path }) => {
      const text = disk.get(path as string);
      if (text === undefined) throw new Error('Failed to open file: not found');
      return text;
    })
    .on('write_file', ({ path, content }) => {
      disk.set(path as string, content as string);
      return null;
    });
});

describe('opening, activating and closing', () => {
  // Each case opens /a../d, makes /a, then /b active (history: /d, /a), then /d, and closes /d.
  it.each([
    ['the first pinned buffer, though another was active more recently', ['/c', '/a'], '/a'],
    ['the most recent still-open path without pins', [], '/b'],
  ])('closing the active buffer activates %s', (_name, pins, expected) => {
    open('/a', '/b', '/c', '/d');
    for (const p of pins) store().togglePin(p);
    for (const p of ['/a', '/b', '/d']) store().setActiveBuffer(p);
    store().closeBuffer('/d');
    expect(store().activePath).toBe(expected);
  });

  it('with an empty history the first opened buffer becomes active', () => {
    open('/a', '/b', '/c');
    store().closeBuffer('/c');
    expect(store().activePath).toBe('/a');
  });

  it('closing the last buffer leaves none active', () => {
    open('/a');
    store().closeBuffer('/a');
    expect([store().activePath, paths()]).toEqual([null, []]);
  });

  it('opening an open file activates it without touching its text or the history', () => {
    open('/a', '/b');
    store().updateContent('/a', 'edited');
    store().openBuffer('/a', 'disk text');
    expect(store().activePath).toBe('/a');
    expect(store().getBuffer('/a')).toMatchObject({ content: 'edited', dirty: true });
    expect(store().recentPaths).toEqual([]);
    expect(paths()).toEqual(['/a', '/b']);
  });

  it('keeps at most 20 recent paths, most recent first, without duplicates', () => {
    const many = Array.from({ length: 30 }, (_, i) => `/f${i}`);
    open(...many);
    for (const p of many) store().setActiveBuffer(p);
    store().setActiveBuffer('/f5');
    expect(store().recentPaths).toHaveLength(kRecentPathsLimit);
    expect(store().recentPaths.slice(0, 2)).toEqual(['/f29', '/f28']);
    expect(new Set(store().recentPaths).size).toBe(kRecentPathsLimit);
  });

  it('names buffers by the last segment of either slash; two spellings are two buffers', () => {
    open('C:\\src\\Main.ts', '/src/main.ts', '/src/Main.ts', '/');
    expect(store().buffers.map((b) => b.name)).toEqual(['Main.ts', 'main.ts', 'Main.ts', '/']);
  });

  it('anyDirty follows every action that changes a dirty flag', () => {
    open('/a', '/b');
    store().updateContent('/a', 'x');
    expect(store().anyDirty).toBe(true);
    store().updateContent('/a', '/a');
    expect(store().anyDirty).toBe(false);
    store().setDirty('/b', true);
    expect(store().anyDirty).toBe(true);
    store().closeBuffer('/b');
    expect(store().anyDirty).toBe(false);
  });
});

describe('saving', () => {
  it('writes a dirty buffer and makes it clean; a clean buffer writes nothing', async () => {
    open('/p/a.txt');
    await store().saveBuffer('/p/a.txt');
    expect(bridge.callsOf('write_file')).toEqual([]);
    store().updateContent('/p/a.txt', 'new');
    await store().saveBuffer('/p/a.txt');
    expect(disk.get('/p/a.txt')).toBe('new');
    expect(store().getBuffer('/p/a.txt')).toMatchObject({ originalContent: 'new', dirty: false });
    expect(store().getBuffer('/p/a.txt')?.lastSelfWriteAt).toBeTypeOf('number');
  });

  it('edits still waiting in an editor reach the buffer before it is written', async () => {
    open('/a');
    const flush = () => store().updateContent('/a', 'typed just now');
    pendingEdits.set('/a', flush);
    await store().saveBuffer('/a');
    pendingEdits.delete('/a', flush);
    expect(disk.get('/a')).toBe('typed just now');
    expect(store().getBuffer('/a')?.dirty).toBe(false);
  });

  it('text typed while the write is under way stays unsaved', async () => {
    let finish: (v: null) => void = () => {};
    bridge.on('write_file', () => new Promise((r) => (finish = r)));
    open('/a');
    store().updateContent('/a', 'one');
    const saving = store().saveBuffer('/a');
    store().updateContent('/a', 'one two');
    finish(null);
    await saving;
    expect(store().getBuffer('/a')).toMatchObject({ originalContent: 'one', dirty: true });
    expect(store().anyDirty).toBe(true);
  });

  it('a refused write raises its text and the buffer stays dirty', async () => {
    bridge.fail('write_file', 'Permission denied');
    open('/a');
    store().updateContent('/a', 'x');
    await expect(store().saveBuffer('/a')).rejects.toThrow('Permission denied');
    expect(store().getBuffer('/a')).toMatchObject({ dirty: true, originalContent: '/a' });
  });
});

describe('opening from the palette', () => {
  it('"Open File" says when the dialog cannot be shown', async () => {
    bridge.fail('plugin:dialog|open', 'no portal');
    await editorCommands.openFile();
    expect(useNotificationsStore.getState().notifications.map((n) => [n.level, n.title, n.body])).toEqual([
      ['error', "Couldn't show the open dialog", 'no portal'],
    ]);
    expect(paths()).toEqual([]);
  });
});

describe('closing from the palette', () => {
  it('"Close All" closes clean buffers at once and asks about the dirty ones', () => {
    open('/a', '/b', '/c');
    store().updateContent('/b', 'unsaved');
    editorCommands.closeAll();
    expect(paths()).toEqual(['/b']);
    expect(useCloseConfirmStore.getState().pendingPaths).toEqual(['/b']);
  });

  // A split tab: terminal t1, editor panes e1 (/a) and e2 (/b); /c was opened last.
  describe.each([
    ['the focused editor pane shows', 'e1', 'e2', '/a'],
    ['with a terminal focused, the editor pane focused last shows', 't1', 'e1', '/a'],
    ['with no editor pane focused yet, the file opened last', 't1', null, '/c'],
  ])('Save and Close Active act on the file %s', (_name, focused, lastEditor, expected) => {
    beforeEach(() => {
      open('/a', '/b', '/c');
      const layout = {
        direction: 'row' as const,
        first: 't1',
        second: { direction: 'row' as const, first: 'e1', second: 'e2', splitPercentage: 50 },
        splitPercentage: 50,
      };
      useTabsStore.setState({
        tabs: [{ id: 'tab', workspaceId: 'w', name: 'Tab', order: 0, layout }],
        panes: {
          t1: { id: 't1', type: 'terminal', sessionId: null },
          e1: { id: 'e1', type: 'editor', sessionId: null },
          e2: { id: 'e2', type: 'editor', sessionId: null },
        },
        activeTabId: 'tab',
        focusedPaneId: focused,
      });
      useEditorPanesStore.setState({
        panes: { e1: { activePath: '/a' }, e2: { activePath: '/b' } },
        lastFocusedEditorPaneId: lastEditor,
      });
      for (const p of ['/a', '/b', '/c']) store().updateContent(p, 'edited ' + p);
    });

    it('Save', async () => {
      await editorCommands.save();
      expect(bridge.callsOf('write_file').map((c) => c.path)).toEqual([expected]);
    });

    it('Close Active', () => {
      editorCommands.closeActive();
      expect(useCloseConfirmStore.getState().pendingPaths).toEqual([expected]);
    });
  });

  it('"Close Active" asks for a dirty active buffer and keeps it until the user decides', () => {
    open('/a');
    store().updateContent('/a', 'unsaved');
    editorCommands.closeActive();
    expect(paths()).toEqual(['/a']);
    expect(useCloseConfirmStore.getState().pendingPaths).toEqual(['/a']);
  });
});

describe('reload watcher', () => {
  it.each([
    ['C:\\p\\a.txt', 'C:/p/a.txt'],
    ['//?/C:/p/a.txt', 'C:/p/a.txt'],
    ['\\\\?\\C:\\p\\a.txt', 'C:/p/a.txt'],
    ['/home/u/README.md', '/home/u/README.md'],
  ])('normalises %s to %s, keeping the case', (raw, expected) => {
    expect(normalizeWatchedPath(raw)).toBe(expected);
  });

  it('reloads a clean buffer in place and leaves files differing only in case apart', async () => {
    open('/p/README.md', '/p/readme.md');
    disk.set('/p/README.md', 'new text');
    render(<EditorReloadWatcher />);
    await settle();
    act(() => bridge.emit('fs:changed', ['/p/README.md']));
    await settle();
    expect(store().getBuffer('/p/README.md')).toMatchObject({ content: 'new text', dirty: false });
    expect(store().getBuffer('/p/readme.md')?.content).toBe('/p/readme.md');
    expect(bridge.callsOf('read_file').map((c) => c.path)).toEqual(['/p/README.md']);
  });

  it('asks about a dirty buffer, and "Reload" discards the edits for the disk text', async () => {
    open('/p/a.txt');
    store().updateContent('/p/a.txt', 'mine');
    disk.set('/p/a.txt', 'theirs');
    handleFilesChanged(['\\p\\a.txt']);
    await settle();
    expect(store().getBuffer('/p/a.txt')).toMatchObject({ content: 'mine', dirty: true });
    const [title, options] = vi.mocked(toast).mock.calls[0] ?? [];
    expect(title).toBe('a.txt changed on disk');
    expect(options).toMatchObject({
      description:
        'Your unsaved edits are kept. Dismiss to keep editing; Reload to discard your edits and re-read from disk.',
      duration: Infinity,
      action: { label: 'Reload' },
    });
    const action = (options as unknown as { action: { onClick: () => void } }).action;
    action.onClick();
    await settle();
    expect(store().getBuffer('/p/a.txt')).toMatchObject({
      content: 'theirs',
      originalContent: 'theirs',
      dirty: false,
    });
  });

  it('the question goes once the edits are saved over the file, and stays while they are unsaved', async () => {
    open('/p/a.txt', '/p/b.txt');
    render(<EditorReloadWatcher />);
    for (const path of ['/p/a.txt', '/p/b.txt']) {
      store().updateContent(path, 'mine');
      disk.set(path, 'theirs');
    }
    handleFilesChanged(['/p/a.txt', '/p/b.txt']);
    await settle();
    expect(vi.mocked(toast).mock.calls.map(([, o]) => (o as { id: string }).id)).toEqual([
      'changed-on-disk:/p/a.txt',
      'changed-on-disk:/p/b.txt',
    ]);
    store().updateContent('/p/a.txt', 'mine, more');
    await settle();
    expect(vi.mocked(toast.dismiss)).not.toHaveBeenCalled();
    await act(() => store().saveBuffer('/p/a.txt', { overwrite: true }));
    await settle();
    expect(vi.mocked(toast.dismiss).mock.calls).toEqual([['changed-on-disk:/p/a.txt']]);
  });

  it('our own save is never reported, even when the event comes late and the user typed on', async () => {
    open('/p/a.txt');
    store().updateContent('/p/a.txt', 'saved');
    await store().saveBuffer('/p/a.txt');
    store().updateContent('/p/a.txt', 'saved and more');
    useEditorBuffersStore.setState((s) => ({
      buffers: s.buffers.map((b) => ({ ...b, lastSelfWriteAt: Date.now() - 5000 })),
    }));
    handleFilesChanged(['/p/a.txt']);
    await settle();
    expect(toast).not.toHaveBeenCalled();
    expect(store().getBuffer('/p/a.txt')).toMatchObject({ content: 'saved and more', dirty: true });
  });

  it('ignores payloads that are not lists and paths without a buffer; a failed read changes nothing', async () => {
    open('/p/gone.txt');
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    handleFilesChanged('/p/gone.txt');
    handleFilesChanged(['/p/other.txt']);
    expect(bridge.callsOf('read_file')).toEqual([]);
    handleFilesChanged(['/p/gone.txt']);
    await settle();
    expect(store().getBuffer('/p/gone.txt')?.content).toBe('/p/gone.txt');
    expect(error).toHaveBeenCalledWith(
      '[editor] externalReload readFile failed',
      '/p/gone.txt',
      expect.anything(),
    );
    error.mockRestore();
  });
});

describe('saved state', () => {
  it('restores order, active buffer, pins and cursors; texts wait for the views', () => {
    store().restoreState({
      open_files: ['/a', '/b', '/c'],
      active_file: '/b',
      cursor_positions: { '/c': { line: 4, ch: 2 } },
      pinned_files: ['/c', '/gone'],
      unsaved_buffers: null,
    });
    expect(paths()).toEqual(['/a', '/b', '/c']);
    expect(store().activePath).toBe('/b');
    expect(store().getBuffer('/c')).toMatchObject({ pinned: true, cursor: { line: 4, ch: 2 }, content: '' });
    expect(store().serializeState()).toEqual({
      open_files: ['/a', '/b', '/c'],
      active_file: '/b',
      cursor_positions: { '/c': { line: 4, ch: 2 } },
      pinned_files: ['/c'],
      unsaved_buffers: [],
    });
  });
});
