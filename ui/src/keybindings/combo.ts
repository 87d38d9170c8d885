// Key combinations as plain texts: the held modifiers in the order Meta,
// Ctrl, Shift, Alt, then the key ("Ctrl+Shift+D", "F5", "Ctrl+Tab").

export interface KeyLike {
  key: string;
  metaKey: boolean;
  ctrlKey: boolean;
  shiftKey: boolean;
  altKey: boolean;
}

const modifierKeys = new Set(['Control', 'Shift', 'Alt', 'Meta']);

export function comboFromEvent(e: KeyLike): string {
  const parts: string[] = [];
  if (e.metaKey) parts.push('Meta');
  if (e.ctrlKey) parts.push('Ctrl');
  if (e.shiftKey) parts.push('Shift');
  if (e.altKey) parts.push('Alt');
  if (!modifierKeys.has(e.key) && e.key !== '') parts.push(e.key.length === 1 ? e.key.toUpperCase() : e.key);
  return parts.join('+');
}
