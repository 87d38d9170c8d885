// The editor buffers' saved state: restored once at start, saved 500 ms
// after the first change not yet saved, one save at a time and in the order
// started. It carries the dirty buffers' texts, so an interface reloaded
// because it stopped answering, or a program that was killed, offers them
// back.
import { commandBindings, type EditorStatePayload } from '../bridge';
import { useEditorBuffersStore } from '../editor/editor-buffers-store';
import { notify } from '../notifications/notify';

// Until the kept texts were read, a save leaves them as they are: an early
// save would drop them before they came back.
let keptTextsRead = false;
// Until the saved state was asked for, nothing is saved: a change made
// before then (a restored Editor tab mounting) would replace the state
// before it came back. A save asked for meanwhile is made once it is read.
let stateRead = false;
let heldSave: (() => void) | null = null;
// Once the user chose to quit, no save keeps a text they discarded.
let quitting = false;
// Saves, one at a time in the order started.
let chain: Promise<void> = Promise.resolve();
// The kept texts the last save handed over. A save that would hand over the
// same again leaves them as they are: a caret move in a large unsaved file
// would otherwise send its whole text, twice, each time.
let lastKept: EditorStatePayload['unsaved_buffers'] = null;

type Kept = NonNullable<EditorStatePayload['unsaved_buffers']>;

function sameKept(a: Kept, b: Kept): boolean {
  return (
    a.length === b.length &&
    a.every(
      (x, i) =>
        x.path === b[i]!.path && x.content === b[i]!.content && x.original_content === b[i]!.original_content,
    )
  );
}

/** Hands the state over; the kept texts only when they changed since the last save. */
async function save(payload: EditorStatePayload): Promise<void> {
  const kept = payload.unsaved_buffers;
  const unchanged = kept !== null && lastKept !== null && sameKept(kept, lastKept);
  const answer = await commandBindings.saveEditorState(
    unchanged ? { ...payload, unsaved_buffers: null } : payload,
  );
  if (answer.status === 'error') {
    console.error('[editor] saveEditorState failed', answer.error);
    return;
  }
  if (kept !== null) lastKept = kept;
}

/** Quiet time after the last change before the state is saved, in milliseconds. */
export const kEditorStateSaveDelayMs = 500;

/** Loads the saved state into the editor buffers; a failure leaves them empty. */
export async function loadEditorState(): Promise<void> {
  try {
    await restoreSavedState();
  } finally {
    stateRead = true;
    const held = heldSave;
    heldSave = null;
    held?.();
  }
}

async function restoreSavedState(): Promise<void> {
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
  const kept = useEditorBuffersStore.getState().restoreState({ ...answer.data, cursor_positions: cursors });
  keptTextsRead = true;
  if (kept > 0)
    notify(
      'warning',
      kept === 1 ? 'Unsaved edits of 1 file were kept' : `Unsaved edits of ${kept} files were kept`,
      'They are open again as unsaved edits: save them, or close them to discard.',
    );
}

function payloadToSave(): EditorStatePayload {
  const payload = useEditorBuffersStore.getState().serializeState();
  return keptTextsRead ? payload : { ...payload, unsaved_buffers: null };
}

/** The quit road: the kept texts go, as the user answered the question about unsaved edits. */
export async function dropKeptTexts(): Promise<void> {
  quitting = true;
  chain = chain.then(async () => {
    try {
      await save({ ...payloadToSave(), unsaved_buffers: [] });
    } catch (e) {
      console.error('[editor] saveEditorState failed', e);
    }
  });
  await chain;
}

/**
 * Starts saving on changes; the returned function stops and, when anything
 * changed since the start, queues one last save at once. An untouched store
 * is never saved: it may not hold the restored state yet.
 */
export function startEditorStateAutosave(): () => void {
  let timer: ReturnType<typeof setTimeout> | null = null;
  let changed = false;
  const queueSave = () => {
    if (!stateRead) {
      heldSave = queueSave;
      return;
    }
    chain = chain.then(async () => {
      if (quitting) return;
      try {
        await save(payloadToSave());
      } catch (e) {
        console.error('[editor] saveEditorState failed', e);
      }
    });
  };
  const unsubscribe = useEditorBuffersStore.subscribe(() => {
    changed = true;
    // Counted from the first change not yet saved: a store touched more
    // often than the delay would otherwise never be saved.
    if (timer !== null) return;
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
