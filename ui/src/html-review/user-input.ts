// The native side's record of the user's own presses of the save keys. The
// View frame runs the document's scripts, which can fake every event, focus
// and activation the interface could check; they cannot reach what the
// display delivered to the window. Each press serves one request, for a moment.
import { invoke } from '../bridge';

export const kTakeUserSaveKeys = 'plugin:user-input|take_save_keys';

const take = (command: string) =>
  invoke<boolean>(command, {}).then(
    (taken) => taken === true,
    (e: unknown) => {
      console.warn('[html-review] could not ask for the user input', e);
      return false;
    },
  );

/** Did the user just press the save keys? Takes that press. */
export const takeUserSaveKeys = (): Promise<boolean> => take(kTakeUserSaveKeys);

// The save keys as the frame's helper reads them.
const isSaveKeys = (e: KeyboardEvent) => (e.ctrlKey || e.metaKey) && (e.key === 's' || e.key === 'S');
const spendSaveKeys = (e: KeyboardEvent) => {
  if (isSaveKeys(e)) void takeUserSaveKeys();
};
let shown = 0;

/**
 * While a View frame is shown, the save keys the interface itself receives
 * (the focus outside every frame) are taken as they come, so no frame can
 * spend them. Returns the disposer.
 */
export function spendOwnSaveKeys(): () => void {
  if (shown++ === 0) window.addEventListener('keydown', spendSaveKeys, true);
  return () => {
    if (--shown === 0) window.removeEventListener('keydown', spendSaveKeys, true);
  };
}
