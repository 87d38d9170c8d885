// Links in terminal text: web addresses (through the web-links addon), the
// links programs print as hyperlink sequences, and file paths with an
// optional line and column, as compilers print them.
import type { IBufferLine, ILink, ILinkHandler, ILinkProvider, Terminal } from '@xterm/xterm';
import { invoke } from '../bridge';
import { failureText, notify } from '../notifications/notify';
import { useSettingsStore } from '../settings/settings-store';

export interface FilePathMatch {
  /** The matched text, position suffix included. */
  text: string;
  /** First and last column on the line, 1-based, inclusive. */
  startColumn: number;
  endColumn: number;
  /** The path to open: the text without its position suffix. */
  path: string;
}

// A name inside a Windows path; the first pattern also ends names at "(".
const WIN_NAME_NO_PAREN = String.raw`[^\s:*?"<>|\\(]+`;
const WIN_NAME = String.raw`[^\s:*?"<>|\\]+`;
const POSITION = String.raw`(?::\d+(?::\d+)?)?`;

const kPatterns: RegExp[] = [
  // C:\src\Program.cs(10,5)
  new RegExp(String.raw`([A-Za-z]:\\(?:${WIN_NAME_NO_PAREN}\\)*${WIN_NAME_NO_PAREN})\(\d+,\d+\)`, 'g'),
  // C:\src\app\main.rs:12:5
  new RegExp(String.raw`([A-Za-z]:\\(?:${WIN_NAME}\\)*${WIN_NAME})${POSITION}`, 'g'),
  // /usr/bin/env:3
  new RegExp(String.raw`(\/(?:[^\s:]+\/)+[^\s:]+)${POSITION}`, 'g'),
];

// How an escaped line break or tab prints: C:\n, C:\t.
const kEscapeLookalike = /^[A-Za-z]:\\[nrt]$/i;

// The addresses the web-links addon links (its own pattern): a path inside
// one is part of the address, not a file.
const kWebAddress = /(https?|HTTPS?):[/]{2}[^\s"'!*(){}|\\^<>`]*[^\s"':,.!?{}|\\^~[\]`()<>]/g;

/** The file-path links of one line of text, in pattern order; columns count UTF-16 units. */
export function findFilePaths(line: string): FilePathMatch[] {
  const found: FilePathMatch[] = [];
  const seen = new Set<string>();
  const addresses = Array.from(line.matchAll(kWebAddress), (m) => [m.index, m.index + m[0].length]);
  for (const pattern of kPatterns) {
    pattern.lastIndex = 0;
    for (const m of line.matchAll(pattern)) {
      const start = m.index;
      const end = start + m[0].length;
      const key = `${start}:${end}`;
      if (seen.has(key)) continue;
      seen.add(key);
      const path = m[1] as string;
      if (kEscapeLookalike.test(path)) continue;
      if (addresses.some(([from, to]) => start < (to as number) && end > (from as number))) continue;
      found.push({ text: m[0], startColumn: start + 1, endColumn: end, path });
    }
  }
  return found;
}

/** Opens a file with the system's default application; a failure is told to the user. */
export async function openFilePath(path: string): Promise<void> {
  try {
    await invoke('plugin:opener|open_path', { path });
  } catch (error) {
    notify('error', `Failed to open ${path}`, failureText(error));
  }
}

/** The link provider of file paths; opening needs Ctrl or Meta held. */
export function filePathLinkProvider(terminal: Terminal): ILinkProvider {
  return {
    provideLinks(lineNumber, callback) {
      const line = terminal.buffer.active.getLine(lineNumber - 1);
      if (line === undefined) {
        callback(undefined);
        return;
      }
      const { text, cells } = rowCells(line);
      const links: ILink[] = findFilePaths(text).map((m) => ({
        // Cells, 1-based: the first cell of the first character, the last of the last.
        range: {
          start: { x: (cells[m.startColumn - 1] as number) + 1, y: lineNumber },
          end: { x: cells[m.endColumn] as number, y: lineNumber },
        },
        text: m.text,
        decorations: { pointerCursor: true, underline: true },
        activate(event) {
          if (!event.ctrlKey && !event.metaKey) return;
          void openFilePath(m.path);
        },
      }));
      callback(links.length > 0 ? links : undefined);
    },
  };
}

/**
 * The text of a buffer row as translateToString gives it, and for each of
 * its UTF-16 units the 0-based cell its character starts in; one more entry
 * for the end gives the cell after the last character. A wide character
 * covers two cells, combining marks share their letter's.
 */
export function rowCells(line: IBufferLine): { text: string; cells: number[] } {
  let text = '';
  const cells: number[] = [];
  for (let x = 0; x < line.length; x++) {
    const cell = line.getCell(x);
    if (cell === undefined || cell.getWidth() === 0) continue;
    const chars = cell.getChars() || ' ';
    for (let i = 0; i < chars.length; i++) cells.push(x);
    text += chars;
  }
  cells.push(line.length);
  return { text, cells };
}

const kLinkSchemes = ['http', 'https', 'mailto'];

/** The address with its scheme in lower case (schemes have no case), or null for one no link opens. */
export function linkAddress(url: string): string | null {
  const scheme = /^([a-z][a-z0-9+.-]*):/i.exec(url)?.[1]?.toLowerCase();
  if (scheme === undefined || !kLinkSchemes.includes(scheme)) return null;
  return scheme + url.slice(scheme.length);
}

/** A click on a web address, by the link setting at the moment of the click. */
export function activateWebLink(_event: MouseEvent, text: string): void {
  const url = linkAddress(text);
  if (url === null) return;
  switch (useSettingsStore.getState().terminalLinkBehavior) {
    case 'external-browser':
      invoke('plugin:opener|open_url', { url }).catch((error: unknown) =>
        notify('error', 'Failed to open link', failureText(error)),
      );
      return;
    case 'copy-to-clipboard':
      navigator.clipboard
        .writeText(url)
        .catch((error: unknown) => notify('error', 'Failed to copy link', failureText(error)));
      return;
    default:
      return;
  }
}

/**
 * The terminal's handler of hyperlink sequences: the same rules as printed
 * addresses, with no prompt of its own (the terminal's would open a window).
 * The terminal hands over every scheme; linkAddress decides.
 */
export const hyperlinkHandler: ILinkHandler = {
  activate: activateWebLink,
  allowNonHttpProtocols: true,
};
