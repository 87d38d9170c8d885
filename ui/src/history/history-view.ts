// The command-history overlay's pure parts: scopes, row texts, paging and
// the text handed to the shell.
import type { CommandEntry, SearchScope } from '../bridge';
import { lastPathSegment } from '../app/path-name';
import { pasteableText } from '../terminal/shell-text';

export type ViewScope = 'workspace' | 'directory' | 'global';

export const kSearchDebounceMs = 50;
export const kResultLimit = 1000;
export const kPageSize = 10;

export function nextScope(scope: ViewScope): ViewScope {
  if (scope === 'workspace') return 'directory';
  if (scope === 'directory') return 'global';
  return 'workspace';
}

export function searchScopeFor(
  scope: ViewScope,
  workspaceId: string | null,
  cwd: string | null,
): SearchScope {
  if (scope === 'workspace' && workspaceId !== null) return { kind: 'workspace', workspace_id: workspaceId };
  if (scope === 'directory' && cwd !== null) return { kind: 'directory', cwd };
  return { kind: 'global' };
}

export function scopeLabel(scope: ViewScope, cwd: string | null): string {
  if (scope === 'workspace') return 'WORKSPACE';
  if (scope === 'directory') return 'DIR:' + (cwd ?? '(unknown)');
  return 'GLOBAL';
}

/**
 * A row's shell label. Recording keeps only the shell's family, and "bash"
 * stands for every shell of the sh kind (bash, zsh, fish, sh): such a row
 * names the shell of the pane it ran in while that pane is open, and nothing
 * otherwise, rather than a shell it may not have been.
 */
export function shellLabel(shell: string, paneShell: string | null): string {
  if (shell !== 'bash') return `[${shell}]`;
  const name = paneShell === null ? '' : lastPathSegment(paneShell);
  return name === '' ? '' : `[${name}]`;
}

export function exitText(code: number | null | undefined): string {
  if (code === 0) return 'ok';
  if (code === null || code === undefined) return '?';
  return 'exit ' + String(code);
}

export function ageText(startedAt: string, now: number = Date.now()): string {
  const at = Date.parse(startedAt);
  if (Number.isNaN(at)) return 'unknown';
  const s = Math.max(0, Math.floor((now - at) / 1000));
  if (s < 60) return `${s}s ago`;
  const m = Math.floor(s / 60);
  if (m < 60) return `${m}m ago`;
  const h = Math.floor(m / 60);
  if (h < 24) return `${h}h ago`;
  const d = Math.floor(h / 24);
  if (d < 30) return `${d}d ago`;
  const mo = Math.floor(d / 30);
  if (mo < 12) return `${mo}mo ago`;
  return `${Math.floor(mo / 12)}y ago`;
}

/** "[page/pages]" for the selection among `count` results. */
export function pageIndicator(selected: number, count: number): string {
  const pages = Math.max(1, Math.ceil(count / kPageSize));
  const page = Math.min(pages, Math.floor(selected / kPageSize) + 1);
  return `[${page}/${pages}]`;
}

/** The selection after a navigation key, or null for a key the list does not take. */
export function moveSelection(key: string, selected: number, count: number): number | null {
  const last = Math.max(0, count - 1);
  switch (key) {
    case 'ArrowDown':
      return Math.min(last, selected + 1);
    case 'ArrowUp':
      return Math.max(0, selected - 1);
    case 'PageDown':
      return Math.min(last, selected + kPageSize);
    case 'PageUp':
      return Math.max(0, selected - kPageSize);
    default:
      return null;
  }
}

/** Newest last, with the newest selected. */
export function orderResults(newestFirst: CommandEntry[]): { rows: CommandEntry[]; selected: number } {
  const rows = [...newestFirst].reverse();
  return { rows, selected: Math.max(0, rows.length - 1) };
}

/**
 * The recorded command as it may reach the shell "as if typed" without
 * running: a line break would press Enter, so while the shell takes
 * bracketed paste a multi-line command goes in as one paste, otherwise its
 * line breaks become blanks. Other control characters are dropped.
 */
export function insertableText(command: string, bracketedPaste: boolean): string {
  const lines = command.replace(/\r\n?/g, '\n');
  if (bracketedPaste && lines.includes('\n')) {
    return '\x1b[200~' + pasteableText(lines) + '\x1b[201~';
  }
  return pasteableText(lines.replace(/[\n\t]/g, ' '));
}
