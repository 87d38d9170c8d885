import { act, fireEvent, render, screen, within } from '@testing-library/react';
import { beforeEach, describe, expect, it } from 'vitest';
import { installFakeBridge } from '../test/installFake';
import { CommandError, type FakeBridge } from '../test/fakeBridge';
import { contentHash } from './content-hash';
import { DiskConflictDialog } from './DiskConflictDialog';
import { useDiskConflictStore } from './disk-conflict-store';
import { editorCommands } from './editor-commands';
import { kChangedOnDisk, useEditorBuffersStore } from './editor-buffers-store';
import { useTabsStore } from '../tabs/tabs-store';
import { useCloseConfirmStore } from '../session/close-confirm-store';
import { CloseGuard } from '../session/close-guard';

const store = () => useEditorBuffersStore.getState();
const settle = () => act(() => new Promise<void>((r) => setTimeout(r, 0)));

let bridge: FakeBridge;
let disk: Map<string, string>;

beforeEach(() => {
  useEditorBuffersStore.setState({ buffers: [], activePath: null, recentPaths: [], anyDirty: false });
  useDiskConflictStore.setState({ current: null, waiting: [] });
  useTabsStore.setState({ tabs: [], panes: {}, activeTabId: null, focusedPaneId: null });
  useCloseConfirmStore.getState().clear();
  disk = new Map([['/p/notes.txt', 'as read\n']]);
  // As the native write: refused while the file no longer hashes to what was read.
  bridge = installFakeBridge()
    .on('read_file', ({ path }) => disk.get(path as string) ?? '')
    .on('write_file', ({ path, content, expectedHash }) => {
      const now = disk.get(path as string);
      if (expectedHash !== null && now !== undefined && contentHash(now) !== expectedHash)
        throw new CommandError(kChangedOnDisk);
      disk.set(path as string, content as string);
      return null;
    });
  store().openBuffer('/p/notes.txt', 'as read\n');
  store().updateContent('/p/notes.txt', 'my edits\n');
});

describe('content hash', () => {
  it.each([
    ['', 'cbf29ce484222325'],
    ['foobar', '85944171f73967e8'],
    ['caf\u00e9 \u2014 \u{1F600}\n', 'f11f11d856c6138e'],
  ])('of %j is the native one', (text, hash) => {
    expect(contentHash(text)).toBe(hash);
  });
});

describe('a save of a file changed on disk', () => {
  it('passes what was read, and saves at once when nothing changed', async () => {
    await editorCommands.save();
    expect(bridge.callsOf('write_file')[0]?.expectedHash).toBe(contentHash('as read\n'));
    expect(disk.get('/p/notes.txt')).toBe('my edits\n');
    // The next save compares with what this one wrote.
    store().updateContent('/p/notes.txt', 'more\n');
    await editorCommands.save();
    expect(bridge.callsOf('write_file')[1]?.expectedHash).toBe(contentHash('my edits\n'));
  });

  it.each([
    ['Cancel', 'another program\n', { content: 'my edits\n', dirty: true }],
    ['Reload', 'another program\n', { content: 'another program\n', dirty: false }],
    ['Overwrite', 'my edits\n', { content: 'my edits\n', dirty: false }],
  ])('asks, and %s decides', async (button, onDisk, buffer) => {
    render(<DiskConflictDialog />);
    disk.set('/p/notes.txt', 'another program\n');
    const saving = editorCommands.save();
    await settle();
    expect(screen.getByRole('heading').textContent).toBe('notes.txt changed on disk since you opened it');
    expect(disk.get('/p/notes.txt')).toBe('another program\n');
    fireEvent.click(screen.getByRole('button', { name: button }));
    await act(() => saving);
    expect(disk.get('/p/notes.txt')).toBe(onDisk);
    expect(store().getBuffer('/p/notes.txt')).toMatchObject(buffer);
    expect(screen.queryByRole('heading')).toBeNull();
  });

  it('closing with Save All asks too, and Cancel keeps the buffer open and unsaved', async () => {
    render(
      <>
        <CloseGuard />
        <DiskConflictDialog />
      </>,
    );
    disk.set('/p/notes.txt', 'another program\n');
    act(() => useCloseConfirmStore.getState().requestMany(['/p/notes.txt']));
    fireEvent.click(screen.getByRole('button', { name: /save all/i }));
    await settle();
    fireEvent.click(
      within(screen.getByTestId('disk-conflict-dialog')).getByRole('button', { name: 'Cancel' }),
    );
    await settle();
    // Not closed, and no failure to report: the user chose.
    expect(screen.getByRole('button', { name: /save all/i })).toBeTruthy();
    expect(store().getBuffer('/p/notes.txt')).toMatchObject({ content: 'my edits\n', dirty: true });
    expect(disk.get('/p/notes.txt')).toBe('another program\n');
  });
});
