import { act, fireEvent, render, screen } from '@testing-library/react';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { bufferName, useEditorBuffersStore, type EditorBuffer } from '../editor/editor-buffers-store';
import { useNotificationsStore } from '../notifications/notifications-store';
import { installFakeBridge } from '../test/installFake';
import { CommandError } from '../test/fakeBridge';
import { CloseGuard } from './close-guard';
import { useCloseConfirmStore } from './close-confirm-store';

const buffer = (path: string, content: string): EditorBuffer => ({
  path,
  name: bufferName(path),
  content,
  originalContent: '',
  dirty: true,
  cursor: null,
  pinned: false,
});

describe('CloseGuard', () => {
  beforeEach(() => {
    useCloseConfirmStore.getState().clear();
    useEditorBuffersStore.setState({
      buffers: [buffer('/p/a.txt', 'A'), buffer('/p/b.txt', 'B')],
      activePath: null,
      anyDirty: true,
    });
  });

  it('asks once per request and proceeds only after every save succeeded', async () => {
    let failB = true;
    const bridge = installFakeBridge().on('write_file', (args) => {
      if (args.path === '/p/b.txt' && failB) throw new CommandError('disk full');
      return null;
    });
    const proceed = vi.fn();
    render(<CloseGuard />);
    act(() => useCloseConfirmStore.getState().requestMany(['/p/a.txt', '/p/b.txt'], proceed));
    expect(screen.getByText('2 files have unsaved changes:')).toBeInTheDocument();
    expect(screen.getByText('a.txt')).toHaveAttribute('title', '/p/a.txt');

    await act(async () => fireEvent.click(screen.getByText('Save All')));
    expect(proceed).not.toHaveBeenCalled();
    expect(screen.getByRole('dialog')).toBeInTheDocument();
    const entry = useNotificationsStore.getState().notifications[0];
    expect([entry?.title, entry?.body]).toEqual(['Failed to save b.txt', 'disk full']);

    failB = false;
    await act(async () => fireEvent.click(screen.getByText('Save All')));
    expect(proceed).toHaveBeenCalledOnce();
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(useCloseConfirmStore.getState().pendingPaths).toEqual([]);
    expect(bridge.callsOf('write_file').map((a) => a.path)).toEqual(['/p/a.txt', '/p/b.txt', '/p/b.txt']);
    expect(useEditorBuffersStore.getState().buffers.every((b) => !b.dirty)).toBe(true);
  });

  it('cancel closes nothing; discard without a proceed action closes the buffers', async () => {
    installFakeBridge();
    const proceed = vi.fn();
    render(<CloseGuard />);
    act(() => useCloseConfirmStore.getState().request('/p/a.txt', proceed));
    expect(screen.getByText('1 file has unsaved changes:')).toBeInTheDocument();
    fireEvent.keyDown(document, { key: 'Escape' });
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(proceed).not.toHaveBeenCalled();
    expect(useCloseConfirmStore.getState().pendingPaths).toEqual([]);

    act(() => useCloseConfirmStore.getState().request('/p/a.txt'));
    await act(async () => fireEvent.click(screen.getByText('Discard All')));
    expect(useEditorBuffersStore.getState().buffers.map((b) => b.path)).toEqual(['/p/b.txt']);
  });
});
