// Key combinations as plain texts: the held modifiers in the order Meta,
// Ctrl, Shift, Alt, then the key ("Ctrl+Shift+D", "F5", "Ctrl+Tab").

export interface KeyLike {
  key: string;
  metaKey: boolean;
  ctrlKey: boolean;
  shiftKey: boolean;
  altKey: boolean;
  code?: string;
}

const modifierKeys = new Set(['Control', 'Shift', 'Alt', 'Meta']);

/** The key's name; WebKitGTK names Shift+Tab (its ISO_Left_Tab) "Unidentified". */
function keyName(e: KeyLike): string {
  if (e.key === 'Unidentified' && e.code === 'Tab') return 'Tab';
  return e.key;
}

export function comboFromEvent(e: KeyLike): string {
  const key = keyName(e);
  const parts: string[] = [];
  if (e.metaKey) parts.push('Meta');
  if (e.ctrlKey) parts.push('Ctrl');
  if (e.shiftKey) parts.push('Shift');
  if (e.altKey) parts.push('Alt');
  if (!modifierKeys.has(key) && key !== '') parts.push(key.length === 1 ? key.toUpperCase() : key);
  return parts.join('+');
}
