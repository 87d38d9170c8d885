// Saving the tabs when the program quits or the page unloads and shortly
// after the layout changes, restoring them once at start, and the quit road: save, then exit_app. When editor
// buffers are dirty the exit is held and the user asked first.
import { dropKeptTexts } from '../app/editor-state';
import { commandBindings, invoke, listen } from '../bridge';
import { kDefaultWorkspaceId } from '../sidebar/workspace-store';
import { useTabsStore } from '../tabs/tabs-store';
import { TerminalRegistry } from '../terminal/terminal-registry';
import { useCloseConfirmStore } from './close-confirm-store';
import { listDirtyBufferPaths } from './dirty-buffers';

/** How long one postponement keeps the native quit fallback from ending the program. */
export const kQuitHoldMs = 30_000;
/** How often a held quit is postponed again while the user decides. */
export const kQuitHoldRefreshMs = 10_000;

export const kQuitRequestedEvent = 'app-quit-requested';
export const kPostponeQuit = 'plugin:lifecycle|postpone_quit';
export const kCancelQuit = 'plugin:lifecycle|cancel_quit';

let restore: Promise<number> | null = null;
let saveRan = false;
let toastShown = false;
let hold: { timer: ReturnType<typeof setInterval>; unsubscribe: () => void; proceeding: boolean } | null =
  null;

/**
 * Reads the saved tabs once per page life and rebuilds the tabs store from
 * them. Resolves to the number of restored terminal panes (later calls get the same
 * answer); 0 when there was nothing or the call failed. Never rejects.
 */
export function restoreSessionOnce(): Promise<number> {
  restore ??= restoreSession();
  return restore;
}

async function restoreSession(): Promise<number> {
  try {
    const result = await commandBindings.restoreSessionState();
    if (result.status !== 'ok') return 0;
    // Tabs outside every project's workspace (older starts made one) would
    // come back hidden and be counted as restored.
    const tabs = result.data.tabs.filter((t) => t.workspace_id !== kDefaultWorkspaceId);
    if (tabs.length === 0) return 0;
    useTabsStore.getState().restoreFromSaved(tabs);
    // The notice speaks of terminal sessions: editor and chat panes that came
    // back are not among them.
    return Object.values(useTabsStore.getState().panes).filter((p) => p.type === 'terminal').length;
  } catch (e) {
    console.warn('[session] restore failed', e);
    return 0;
  }
}

/** True the first time it is asked for a positive count: the restore toast shows once per page life. */
export function takeRestoreToast(count: number): boolean {
  if (count <= 0 || toastShown) return false;
  toastShown = true;
  return true;
}

export function restoredText(count: number): string {
  return 'Restored ' + String(count) + ' terminal ' + (count === 1 ? 'session' : 'sessions');
}

/** Saves every layout tab once per page life; later calls and failures do nothing. Never rejects. */
export async function saveSessionOnce(): Promise<void> {
  if (saveRan) return;
  saveRan = true;
  try {
    await commandBindings.saveSessionState(useTabsStore.getState().getAllTabsForSave());
  } catch (e) {
    console.warn('[session] save failed', e);
  }
}

/** How long after a change of the layout it is saved, at the most. */
export const kLayoutSaveDelayMs = 2000;

/**
 * Saves the layout tabs shortly after they change, once the saved ones were
 * restored (an earlier save would replace them with an empty layout), so the
 * last layout survives a crash, a kill or a failed save at quit. Ends with
 * the quit's own save or the returned function.
 */
export function installLayoutSaving(): () => void {
  let stopped = false;
  let timer: ReturnType<typeof setTimeout> | null = null;
  let last: string | null = null;
  let unsubscribe = () => {};
  const saveNow = () => {
    timer = null;
    if (stopped || saveRan) return;
    const tabs = useTabsStore.getState().getAllTabsForSave();
    const text = JSON.stringify(tabs);
    if (text === last) return;
    last = text;
    commandBindings.saveSessionState(tabs).then(
      (answer) => {
        if (answer.status === 'error') console.warn('[session] layout save failed', answer.error);
      },
      (e: unknown) => console.warn('[session] layout save failed', e),
    );
  };
  void restoreSessionOnce().then(() => {
    if (stopped) return;
    last = JSON.stringify(useTabsStore.getState().getAllTabsForSave());
    // A steady stream of changes still saves every few seconds. A `cd` is a
    // change too: the saved panes carry the shells' folders.
    const schedule = () => {
      timer ??= setTimeout(saveNow, kLayoutSaveDelayMs);
    };
    const offTabs = useTabsStore.subscribe(schedule);
    const offCwd = TerminalRegistry.onCwdChange(schedule);
    unsubscribe = () => {
      offTabs();
      offCwd();
    };
  });
  return () => {
    stopped = true;
    unsubscribe();
    if (timer !== null) clearTimeout(timer);
  };
}

async function saveAndExit(): Promise<void> {
  await saveSessionOnce();
  await dropKeptTexts();
  try {
    await commandBindings.exitApp();
  } catch (e) {
    console.error('[session] exit_app failed', e);
  }
}

function postpone(): void {
  invoke(kPostponeQuit, { ms: kQuitHoldMs }).catch((e: unknown) =>
    console.warn('[session] could not postpone the quit', e),
  );
}

function endHold(): void {
  if (hold === null) return;
  clearInterval(hold.timer);
  hold.unsubscribe();
  hold = null;
}

/** Holds the quit while the user decides about `paths`; Cancel lets the program run on. */
function holdQuit(paths: string[]): void {
  postpone();
  const timer = setInterval(postpone, kQuitHoldRefreshMs);
  const current = { timer, unsubscribe: () => {}, proceeding: false };
  hold = current;
  useCloseConfirmStore.getState().requestMany(paths, () => {
    current.proceeding = true;
    endHold();
    return saveAndExit();
  });
  current.unsubscribe = useCloseConfirmStore.subscribe((state) => {
    if (state.pendingPaths.length > 0 || current.proceeding || hold !== current) return;
    endHold();
    invoke(kCancelQuit, {}).catch((e: unknown) => console.warn('[session] could not cancel the quit', e));
  });
}

/** The answer to "app-quit-requested". */
export async function onQuitRequested(): Promise<void> {
  if (hold !== null) {
    // Asked again while the user decides: the fallback started over.
    postpone();
    return;
  }
  const dirty = listDirtyBufferPaths();
  if (dirty.length > 0) {
    holdQuit(dirty);
    return;
  }
  await saveAndExit();
}

/** Saves on quit and on page unload for as long as the returned function is not called. */
export function installQuitHandling(): () => void {
  const onUnload = () => void saveSessionOnce();
  window.addEventListener('beforeunload', onUnload);
  let stopped = false;
  let unlisten: (() => void) | null = null;
  listen(kQuitRequestedEvent, () => void onQuitRequested()).then(
    (off) => {
      if (stopped) off();
      else unlisten = off;
    },
    (e: unknown) => console.warn('[session] app-quit-requested listener registration failed', e),
  );
  return () => {
    stopped = true;
    window.removeEventListener('beforeunload', onUnload);
    unlisten?.();
  };
}

/** Forgets what ran in this page life (tests only). */
export function resetSessionForTests(): void {
  restore = null;
  saveRan = false;
  toastShown = false;
  endHold();
}
