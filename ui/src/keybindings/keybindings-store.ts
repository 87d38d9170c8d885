// The effective key bindings: each palette action's default, replaced by the
// user's stored override when there is one.
import { create } from 'zustand';
import { commandBindings, type KeyBindingRow } from '../bridge';
import { failureText, notify } from '../notifications/notify';
import { paletteActions } from './palette-actions';

export interface KeybindingEntry {
  actionId: string;
  label: string;
  group: string;
  defaultBinding: string | null;
  /** The second default, which also acts in a terminal; a custom binding replaces both. */
  terminalBinding?: string | null;
  customBinding: string | null;
}

export interface KeybindingsState {
  bindings: KeybindingEntry[];
  load(): Promise<void>;
  setBinding(actionId: string, binding: string | null): Promise<void>;
  getEffectiveBinding(actionId: string): string | null;
  findByCombo(combo: string): KeybindingEntry | undefined;
}

const groupRank: Record<string, number> = { Terminal: 0, Chat: 1, Panes: 2, View: 3, Git: 4, Editor: 5 };

export function buildBindings(rows: KeyBindingRow[]): KeybindingEntry[] {
  const custom = new Map(rows.map((r) => [r.action_id, r.binding]));
  return paletteActions
    .map((a) => ({
      actionId: a.id,
      label: a.label,
      group: a.group,
      defaultBinding: a.shortcut ?? null,
      terminalBinding: a.terminalShortcut ?? null,
      customBinding: custom.get(a.id) ?? null,
    }))
    .sort(
      (x, y) => (groupRank[x.group] ?? 99) - (groupRank[y.group] ?? 99) || x.label.localeCompare(y.label),
    );
}

export const kBindingWriteFailedTitle = 'Failed to save key binding';

export const useKeybindingsStore = create<KeybindingsState>()((set, get) => ({
  bindings: [],

  async load() {
    let rows: KeyBindingRow[] = [];
    const answer = await commandBindings.getKeybindings();
    if (answer.status === 'ok') rows = answer.data;
    else console.error('[keybindings] Failed to load keybindings:', answer.error);
    set({ bindings: buildBindings(rows) });
  },

  async setBinding(actionId, binding) {
    const before = get().bindings.find((b) => b.actionId === actionId)?.customBinding ?? null;
    set((s) => ({
      bindings: s.bindings.map((b) => (b.actionId === actionId ? { ...b, customBinding: binding } : b)),
    }));
    const answer = await commandBindings
      .setKeybinding(actionId, binding)
      .catch((e: unknown) => ({ status: 'error' as const, error: failureText(e) }));
    if (answer.status === 'error') {
      console.error('[keybindings] Failed to set keybinding:', answer.error);
      // The screen shows the binding that is kept (unless a later change
      // replaced it), and says why the new one is not.
      set((s) => ({
        bindings: s.bindings.map((b) =>
          b.actionId === actionId && b.customBinding === binding ? { ...b, customBinding: before } : b,
        ),
      }));
      notify('error', kBindingWriteFailedTitle, answer.error);
    }
  },

  getEffectiveBinding(actionId) {
    const entry = get().bindings.find((b) => b.actionId === actionId);
    return entry === undefined ? null : (entry.customBinding ?? entry.defaultBinding);
  },

  findByCombo(combo) {
    const { bindings } = get();
    return (
      bindings.find((b) => b.customBinding === combo) ??
      bindings.find((b) => b.customBinding === null && b.defaultBinding === combo) ??
      bindings.find((b) => b.customBinding === null && b.terminalBinding === combo)
    );
  },
}));
