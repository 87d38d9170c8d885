// What the code editor pane offers for a file: its modes (the first is where
// a file opens) and the language of its text.
import { lastPathSegment } from '../app/path-name';
import { ownEntry } from '../app/own-entry';

export type EditorMode = 'raw' | 'rendered' | 'diff' | 'plan' | 'canvas' | 'prototype' | 'view' | 'visual';

export interface ModeEntry {
  label: string;
  mode: EditorMode;
  /** Set on an entry that is shown dimmed and does nothing. */
  disabledReason?: string;
}

export type LanguageId =
  | 'javascript'
  | 'jsx'
  | 'typescript'
  | 'tsx'
  | 'rust'
  | 'json'
  | 'css'
  | 'html'
  | 'markdown'
  | 'python'
  | 'go'
  | 'yaml';

export const kSiblingSurfaceReason = 'Open the sibling canvas.mdx/prototype.mdx file to use this surface.';

/** The lower-cased text after the last "." of the file name; empty without one. */
export function extensionOf(path: string): string {
  const name = lastPathSegment(path);
  const dot = name.lastIndexOf('.');
  return dot < 0 ? '' : name.slice(dot + 1).toLowerCase();
}

export function modesForFile(path: string): ModeEntry[] {
  const name = lastPathSegment(path).toLowerCase();
  const ext = extensionOf(path);
  const raw: ModeEntry = { label: 'Raw', mode: 'raw' };
  const diff: ModeEntry = { label: 'Diff', mode: 'diff' };
  if (name === 'canvas.mdx') return [{ label: 'Canvas', mode: 'canvas' }, raw, diff];
  if (name === 'prototype.mdx') return [{ label: 'Prototype', mode: 'prototype' }, raw, diff];
  if (name === 'plan.mdx')
    return [
      { label: 'Plan', mode: 'plan' },
      { label: 'Canvas', mode: 'canvas', disabledReason: kSiblingSurfaceReason },
      { label: 'Prototype', mode: 'prototype', disabledReason: kSiblingSurfaceReason },
      raw,
      diff,
    ];
  if (ext === 'mdx') return [{ label: 'Plan', mode: 'plan' }, raw, diff];
  if (ext === 'html' || ext === 'htm')
    return [
      { label: 'View', mode: 'view' },
      { label: 'HTML', mode: 'raw' },
      { label: 'Visual', mode: 'visual' },
      diff,
    ];
  return [raw, { label: 'Rendered', mode: 'rendered' }, diff];
}

const byExtension: Record<string, LanguageId> = {
  js: 'javascript',
  mjs: 'javascript',
  cjs: 'javascript',
  jsx: 'jsx',
  ts: 'typescript',
  tsx: 'tsx',
  rs: 'rust',
  json: 'json',
  jsonc: 'json',
  css: 'css',
  html: 'html',
  htm: 'html',
  md: 'markdown',
  markdown: 'markdown',
  mdx: 'markdown',
  py: 'python',
  go: 'go',
  yaml: 'yaml',
  yml: 'yaml',
};

/** The language of a file by its extension; null: plain text. */
export function languageForPath(path: string): LanguageId | null {
  return ownEntry(byExtension, extensionOf(path)) ?? null;
}

const byFenceName: Record<string, LanguageId> = {
  js: 'jsx',
  jsx: 'jsx',
  javascript: 'jsx',
  mjs: 'jsx',
  cjs: 'jsx',
  ts: 'tsx',
  tsx: 'tsx',
  typescript: 'tsx',
  rs: 'rust',
  rust: 'rust',
  json: 'json',
  jsonc: 'json',
  css: 'css',
  html: 'html',
  htm: 'html',
  xml: 'html',
  md: 'markdown',
  markdown: 'markdown',
  mdx: 'markdown',
  py: 'python',
  python: 'python',
  go: 'go',
  golang: 'go',
  yaml: 'yaml',
  yml: 'yaml',
};

/** The language of a code block by the name it was marked with; null: none. */
export function languageForName(name: string | null | undefined): LanguageId | null {
  return ownEntry(byFenceName, (name ?? '').trim().toLowerCase()) ?? null;
}

/** The caret for a stored cursor, kept inside a document of `lines` with `lineLength`(n). */
export function clampCursor(
  cursor: { line: number; ch: number },
  lines: number,
  lineLength: (line: number) => number,
): { line: number; ch: number } {
  const line = Math.max(1, Math.min(cursor.line, lines));
  return { line, ch: Math.max(0, Math.min(cursor.ch, lineLength(line))) };
}
