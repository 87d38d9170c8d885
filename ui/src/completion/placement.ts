// Where the popup and the ghost text stand: measured from the terminal's
// rendered grid each time they are placed, so any font size lines up.
import type { Terminal } from '@xterm/xterm';

export const kPopupWidth = 520;
export const kPopupFlipHeight = 220;
const kMargin = 8;
const kGap = 4;

export interface CursorCell {
  left: number;
  top: number;
  width: number;
  height: number;
}

/** The cursor's cell in window coordinates, or null when the terminal has no size. */
export function cursorCell(terminal: Terminal): CursorCell | null {
  const root = terminal.element;
  if (root === undefined || terminal.rows <= 0 || terminal.cols <= 0) return null;
  const screen = root.querySelector<HTMLElement>('.xterm-screen') ?? root;
  const rect = screen.getBoundingClientRect();
  if (rect.width <= 0 || rect.height <= 0) return null;
  const firstRow = root.querySelector<HTMLElement>('.xterm-rows > div')?.getBoundingClientRect().height ?? 0;
  const height = firstRow > 0 ? firstRow : rect.height / terminal.rows;
  const width = rect.width / terminal.cols;
  const buffer = terminal.buffer.active;
  return { left: rect.left + buffer.cursorX * width, top: rect.top + buffer.cursorY * height, width, height };
}

export interface PopupPlace {
  left: number;
  /** Set when the popup hangs below the cursor's row. */
  top?: number;
  /** Set when it stands above the row: its bottom edge, from the window's bottom. */
  bottom?: number;
  maxHeight: number;
  centred: boolean;
}

/**
 * Below the cursor's row, or above it when `flipHeight` (220 px) would not fit below; 8 px
 * inside both side edges. Above, the popup grows upwards from the row, so
 * however tall it is it never covers the line being typed.
 */
export function placePopup(
  cell: CursorCell | null,
  windowWidth: number,
  windowHeight: number,
  popupWidth = kPopupWidth,
  flipHeight = kPopupFlipHeight,
): PopupPlace {
  if (cell === null)
    return {
      left: Math.max(kMargin, (windowWidth - popupWidth) / 2),
      top: windowHeight * 0.16,
      maxHeight: windowHeight * 0.84 - kMargin,
      centred: true,
    };
  const left = Math.max(kMargin, Math.min(cell.left, windowWidth - popupWidth - kMargin));
  const below = cell.top + cell.height + kGap;
  if (below + flipHeight <= windowHeight)
    return { left, top: below, maxHeight: windowHeight - below - kMargin, centred: false };
  const rowTop = cell.top - kGap;
  return {
    left,
    bottom: windowHeight - rowTop,
    maxHeight: Math.max(60, rowTop - kMargin),
    centred: false,
  };
}
