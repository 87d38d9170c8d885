// The editor buffers' saved state: restored once at start, saved 500 ms
// after the last change, one save at a time and in the order started.
import { commandBindings, type EditorStatePayload } from '../bridge';
import { useEditorBuffersStore } from '../editor/editor-buffers-store';

/** Quiet time after the last change before the state is saved, in milliseconds. */
export const kEditorStateSaveDelayMs = 500;

/** Loads the saved state into the editor buffers; a failure leaves them empty. */
export async function loadEditorState(): Promise<void> {
  let answer;
  try {
    answer = await commandBindings.loadEditorState();
  } catch {
    return;
  }
  if (answer.status !== 'ok') return;
  const cursors: EditorStatePayload['cursor_positions'] = {};
  for (const [path, cursor] of Object.entries(answer.data.cursor_positions ?? {}))
    if (cursor !== null && cursor !== undefined) cursors[path] = cursor;
  useEditorBuffersStore.getState().restoreState({ ...answer.data, cursor_positions: cursors });
}

/**
 * Starts saving on changes; the returned function stops and, when anything
 * changed since the start, queues one last save at once. An untouched store
 * is never saved: it may not hold the restored state yet.
 */
export function startEditorStateAutosave(): () => void {
  let timer: ReturnType<typeof setTimeout> | null = null;
  let changed = false;
  let chain: Promise<void> = Promise.resolve();
  const queueSave = () => {
    chain = chain.then(async () => {
      try {
        const answer = await commandBindings.saveEditorState(
          useEditorBuffersStore.getState().serializeState(),
        );
        if (answer.status === 'error') console.error('[editor] saveEditorState failed', answer.error);
      } catch (e) {
        console.error('[editor] saveEditorState failed', e);
      }
    });
  };
  const unsubscribe = useEditorBuffersStore.subscribe(() => {
    changed = true;
    if (timer !== null) clearTimeout(timer);
    timer = setTimeout(() => {
      timer = null;
      queueSave();
    }, kEditorStateSaveDelayMs);
  });
  return () => {
    unsubscribe();
    if (timer !== null) clearTimeout(timer);
    timer = null;
    if (changed) queueSave();
  };
}
