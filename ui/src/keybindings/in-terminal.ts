// Which bindings act while a terminal has the keyboard. Shells and the
// programs in front of them own the plain control keys (Ctrl+W, Ctrl+T,
// Ctrl+R...), so a default binding on one of those stays theirs; Ctrl+Shift
// with a letter reaches a shell as the same byte as Ctrl with it, so no
// shell binds it apart, and a binding the user chose is meant to work
// everywhere, except a key that types text or moves in the line.
import type { KeybindingEntry } from './keybindings-store';

/** Actions the terminal's own key handling runs, with checks of its own. */
const kTerminalOwnActions = new Set(['terminal.askAi']);

const kModifierOrder = ['Meta', 'Ctrl', 'Shift', 'Alt'] as const;

function splitCombo(combo: string): { mods: Set<string>; key: string } {
  const mods = new Set<string>();
  let key = combo;
  for (const m of kModifierOrder)
    if (key.startsWith(`${m}+`)) {
      mods.add(m);
      key = key.slice(m.length + 1);
    }
  return { mods, key };
}

const isFunctionKey = (key: string) => /^F([1-9]|1[0-9]|2[0-4])$/.test(key);

/** A key the terminal needs for typing and moving: no Ctrl, Alt or Meta, and no function key. */
function isTerminalTyping(combo: string): boolean {
  const { mods, key } = splitCombo(combo);
  return !mods.has('Ctrl') && !mods.has('Alt') && !mods.has('Meta') && !isFunctionKey(key);
}

function isCtrlShiftLetter(combo: string): boolean {
  const { mods, key } = splitCombo(combo);
  return mods.size === 2 && mods.has('Ctrl') && mods.has('Shift') && /^[A-Z]$/.test(key);
}

/** True when `combo`, which matched the entry, runs its action although it was pressed in a terminal. */
export function bindingActsInTerminal(entry: KeybindingEntry, combo: string): boolean {
  if (kTerminalOwnActions.has(entry.actionId)) return false;
  if (entry.customBinding !== null) return !isTerminalTyping(entry.customBinding);
  return (combo === entry.defaultBinding || combo === entry.terminalBinding) && isCtrlShiftLetter(combo);
}
