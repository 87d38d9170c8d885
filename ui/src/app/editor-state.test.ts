import { afterEach, describe, expect, it, vi } from 'vitest';
import { useEditorBuffersStore } from '../editor/editor-buffers-store';
import { useNotificationsStore } from '../notifications/notifications-store';
import { installFakeBridge } from '../test/installFake';
import {
  dropKeptTexts,
  kEditorStateSaveDelayMs,
  loadEditorState,
  startEditorStateAutosave,
} from './editor-state';

afterEach(() => vi.useRealTimers());

type Saved = { payload: { unsaved_buffers: unknown } };

// One story, as the module keeps what it learnt for the life of the page.
describe('the unsaved texts kept outside the page', () => {
  it('are left alone until read (no save before), come back as unsaved edits, follow the edits, and go at quit', async () => {
    vi.useFakeTimers();
    const kept = [{ path: '/p/a.txt', content: 'edited', original_content: 'disk' }];
    const bridge = installFakeBridge()
      .answer('load_editor_state', {
        open_files: ['/p/b.txt'],
        active_file: '/p/b.txt',
        cursor_positions: {},
        pinned_files: [],
        unsaved_buffers: kept,
      })
      .answer('save_editor_state', null);
    const saves = () =>
      (bridge.callsOf('save_editor_state') as Saved[]).map((c) => c.payload.unsaved_buffers);
    // What the native side keeps: the texts of the last save that had any
    // (null leaves them as they are).
    const held = () =>
      saves()
        .filter((texts) => texts !== null)
        .at(-1);
    const stop = startEditorStateAutosave();

    // A change before the load saves nothing yet: the saved files and the
    // kept texts must not be replaced before they came back.
    useEditorBuffersStore.getState().openBuffer('/p/c.txt', 'c');
    await vi.advanceTimersByTimeAsync(kEditorStateSaveDelayMs);
    expect(saves()).toEqual([]);

    await loadEditorState();
    const saved = bridge.callsOf('save_editor_state') as { payload: { open_files: string[] } }[];
    expect(saved.at(-1)?.payload.open_files).toEqual(expect.arrayContaining(['/p/b.txt', '/p/c.txt']));
    expect(useEditorBuffersStore.getState().getBuffer('/p/a.txt')).toMatchObject({
      content: 'edited',
      originalContent: 'disk',
      dirty: true,
    });
    expect(useEditorBuffersStore.getState().activePath).toBe('/p/b.txt');
    expect(useNotificationsStore.getState().notifications.map((n) => n.title)).toContain(
      'Unsaved edits of 1 file were kept',
    );
    await vi.advanceTimersByTimeAsync(kEditorStateSaveDelayMs);
    expect(held()).toEqual(kept);

    // A caret move leaves them as kept instead of sending them again; a
    // save that failed sends them again next time.
    const moveCaret = async (ch: number) => {
      useEditorBuffersStore.getState().updateCursor('/p/a.txt', { line: 1, ch });
      await vi.advanceTimersByTimeAsync(kEditorStateSaveDelayMs);
    };
    await moveCaret(1);
    expect(saves().at(-1)).toBeNull();
    bridge.fail('save_editor_state', 'disk full');
    useEditorBuffersStore.getState().updateContent('/p/a.txt', 'edited more');
    await vi.advanceTimersByTimeAsync(kEditorStateSaveDelayMs);
    bridge.answer('save_editor_state', null);
    await moveCaret(2);
    const again = [{ path: '/p/a.txt', content: 'edited more', original_content: 'disk' }];
    expect(saves().slice(-2)).toEqual([again, again]);
    await moveCaret(3);
    expect(saves().at(-1)).toBeNull();

    // Saved or typed on: the kept texts follow.
    useEditorBuffersStore.getState().updateContent('/p/a.txt', 'disk');
    useEditorBuffersStore.getState().updateContent('/p/c.txt', 'c2');
    await vi.advanceTimersByTimeAsync(kEditorStateSaveDelayMs);
    expect(saves().at(-1)).toEqual([{ path: '/p/c.txt', content: 'c2', original_content: 'c' }]);

    // The user quit and discarded the edits: nothing is kept, and nothing after keeps them.
    await dropKeptTexts();
    useEditorBuffersStore.getState().updateContent('/p/c.txt', 'c3');
    await vi.advanceTimersByTimeAsync(kEditorStateSaveDelayMs);
    expect(saves().at(-1)).toEqual([]);
    stop();
  });
});

describe('the editor state autosave', () => {
  it('saves a store touched more often than the delay, and nothing before the state was read', async () => {
    vi.resetModules();
    const fresh = await import('./editor-state');
    const { useEditorBuffersStore: store } = await import('../editor/editor-buffers-store');
    const { installFakeBridge: install } = await import('../test/installFake');
    vi.useFakeTimers();
    const bridge = install()
      .answer('load_editor_state', {
        open_files: [],
        active_file: null,
        cursor_positions: {},
        pinned_files: [],
        unsaved_buffers: null,
      })
      .answer('save_editor_state', null);
    const stop = fresh.startEditorStateAutosave();
    store.getState().openBuffer('/p/early.txt', 'x');
    await vi.advanceTimersByTimeAsync(fresh.kEditorStateSaveDelayMs * 2);
    expect(bridge.callsOf('save_editor_state')).toEqual([]);
    await fresh.loadEditorState();
    await vi.advanceTimersByTimeAsync(0);
    const before = bridge.callsOf('save_editor_state').length;
    expect(before).toBeGreaterThan(0);

    store.getState().openBuffer('/p/busy.txt', 'y');
    for (let i = 0; i < 10; i++) {
      store.getState().updateContent('/p/busy.txt', `y${i}`);
      await vi.advanceTimersByTimeAsync(fresh.kEditorStateSaveDelayMs / 5);
    }
    const saved = bridge.callsOf('save_editor_state') as { payload: { open_files: string[] } }[];
    expect(saved.length).toBeGreaterThan(before);
    expect(saved.at(-1)?.payload.open_files).toContain('/p/busy.txt');
    stop();
  });
});
