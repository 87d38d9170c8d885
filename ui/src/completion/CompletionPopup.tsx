// The completion list under (or above) the terminal cursor, and the faint
// rest of the selected proposal drawn at the cursor. Loaded the first time
// the popup opens.
import { useEffect, useMemo, useRef } from 'react';
import type { Suggestion } from '../bridge';
import { useSettingsStore } from '../settings/settings-store';
import { shellLineOnScreen, shellLineShadows } from '../terminal/shell-line-shadow';
import { fontFamilyFor } from '../terminal/terminal-appearance';
import { TerminalRegistry } from '../terminal/terminal-registry';
import { firstVisibleRow, ghostSuffix, kVisibleRows, rowSymbol } from './completion-logic';
import { useCompletionPopupStore } from './completion-popup-store';
import { cursorCell, kPopupWidth, placePopup, type CursorCell, type PopupPlace } from './placement';

function cellOf(sessionId: string | null): CursorCell | null {
  const entry = sessionId === null ? null : TerminalRegistry.getEntry(sessionId);
  return entry === null ? null : cursorCell(entry.terminal);
}

/** The popup's box for `place`: it hangs from `top`, or stands on `bottom` when flipped above the line. */
function placeStyle(place: PopupPlace) {
  return { left: place.left, top: place.top, bottom: place.bottom, maxHeight: place.maxHeight };
}

function useTerminalFont(): { fontFamily: string; fontSize: number } {
  const family = useSettingsStore((s) => s.terminalFontFamily);
  const fontSize = useSettingsStore((s) => s.terminalFontSize);
  return { fontFamily: fontFamilyFor(family), fontSize };
}

export function CompletionPopup() {
  const isOpen = useCompletionPopupStore((s) => s.isOpen);
  const rows = useCompletionPopupStore((s) => s.suggestions);
  const selected = useCompletionPopupStore((s) => s.selectedIndex);
  const sessionId = useCompletionPopupStore((s) => s.activeSessionId);
  const aiPending = useCompletionPopupStore((s) => s.aiPending);
  const aiReturnedEmpty = useCompletionPopupStore((s) => s.aiReturnedEmpty);
  const font = useTerminalFont();
  const ref = useRef<HTMLDivElement>(null);
  const shown = isOpen && rows.length > 0;

  // Placed when it opens and when the session changes. Measured while
  // rendering, before the popup is in the document: the last frame left the
  // layout clean, so the read costs nothing and the popup is laid out once,
  // in the frame that draws it.
  const place = useMemo(
    () => (shown ? placePopup(cellOf(sessionId), window.innerWidth, window.innerHeight) : null),
    [shown, sessionId],
  );

  // A click elsewhere closes it, and so does the keyboard leaving its pane
  // (a dialog or the palette opened by a key would otherwise lie under it).
  useEffect(() => {
    if (!shown) return;
    const outside = (target: EventTarget | null) =>
      ref.current !== null && !ref.current.contains(target as Node);
    const onDown = (e: MouseEvent) => {
      if (outside(e.target)) useCompletionPopupStore.getState().close();
    };
    const onFocus = (e: FocusEvent) => {
      const pane = sessionId === null ? null : TerminalRegistry.getEntry(sessionId)?.terminal.element;
      if (outside(e.target) && !(pane?.contains(e.target as Node) ?? false))
        useCompletionPopupStore.getState().close();
    };
    window.addEventListener('mousedown', onDown, { capture: true });
    window.addEventListener('focusin', onFocus, { capture: true });
    return () => {
      window.removeEventListener('mousedown', onDown, { capture: true });
      window.removeEventListener('focusin', onFocus, { capture: true });
    };
  }, [shown, sessionId]);

  if (!shown || place === null) return null;
  const first = firstVisibleRow(selected, rows.length);
  const visible = rows.slice(first, first + kVisibleRows);
  const current = rows[selected];
  const status = aiPending ? 'AI ⋯' : aiReturnedEmpty ? 'no AI suggestions' : null;

  return (
    <div
      ref={ref}
      data-testid="completion-popup"
      data-placement={place.bottom !== undefined ? 'above' : 'below'}
      className="fixed z-[60] flex flex-col overflow-hidden rounded-md border border-[var(--border)] bg-[var(--popover)] text-[var(--popover-foreground)] shadow-lg"
      style={{
        ...placeStyle(place),
        width: kPopupWidth,
        fontFamily: font.fontFamily,
        fontSize: font.fontSize,
      }}
      // The terminal keeps the keyboard.
      onMouseDown={(e) => e.preventDefault()}
    >
      <div role="listbox" aria-label="Command completions" className="min-h-0 shrink overflow-y-auto py-1">
        {visible.map((row, i) => (
          <CompletionRow key={first + i} row={row} index={first + i} selected={first + i === selected} />
        ))}
      </div>
      {current !== undefined && (
        <div className="shrink-0 border-t border-[var(--border)] px-2 py-1" data-testid="completion-preview">
          <div className="break-all whitespace-pre-wrap">{current.value}</div>
          {(current.source === 'llm' || current.description) && (
            <div className="text-[0.85em] text-[var(--muted-foreground)]">
              {current.source === 'llm' ? 'AI suggestion' : current.description}
            </div>
          )}
        </div>
      )}
      <div className="flex shrink-0 gap-3 border-t border-[var(--border)] px-2 py-0.5 text-[0.8em] text-[var(--muted-foreground)]">
        <span>↑↓ select</span>
        <span>→/tab accept</span>
        <span>esc dismiss</span>
        <span className="ml-auto flex gap-2">
          {status !== null && <span>{status}</span>}
          {rows.length > kVisibleRows && (
            <span data-testid="completion-position">
              {selected + 1}/{rows.length}
            </span>
          )}
        </span>
      </div>
    </div>
  );
}

function CompletionRow({ row, index, selected }: { row: Suggestion; index: number; selected: boolean }) {
  const ai = row.source === 'llm';
  return (
    <div
      role="option"
      aria-selected={selected}
      data-testid={`completion-row-${index}`}
      className={`flex cursor-default items-center gap-2 px-2 whitespace-nowrap ${selected ? 'bg-[var(--accent)]' : ''}`}
      onClick={() => {
        const store = useCompletionPopupStore.getState();
        store.select(index);
        void store.accept();
      }}
    >
      <span aria-hidden className="w-[1.2em] shrink-0 text-center text-[var(--muted-foreground)]">
        {rowSymbol(row)}
      </span>
      {ai && (
        <span className="shrink-0 rounded bg-[var(--primary)] px-1 text-[0.75em] text-[var(--primary-foreground)]">
          AI
        </span>
      )}
      <span className="shrink-0">{row.display}</span>
      {!ai && row.description && (
        <span className="min-w-0 flex-1 truncate text-right text-[0.85em] text-[var(--muted-foreground)]">
          {row.description}
        </span>
      )}
    </div>
  );
}

export function CompletionGhostText() {
  const enabled = useSettingsStore((s) => s.terminalCompleterEnabled);
  const isOpen = useCompletionPopupStore((s) => s.isOpen);
  const ghostVisible = useCompletionPopupStore((s) => s.ghostVisible);
  const sessionId = useCompletionPopupStore((s) => s.activeSessionId);
  const row = useCompletionPopupStore((s) => s.suggestions[s.selectedIndex]);
  const font = useTerminalFont();

  const model = sessionId === null ? null : shellLineShadows.get(sessionId);
  const text =
    enabled && isOpen && ghostVisible && model !== null && sessionId !== null && shellLineOnScreen(sessionId)
      ? ghostSuffix(model.getLine(), model.getCursor(), row)
      : null;
  // At the cursor as it is when the text changes; read before the ghost is
  // in the document, like the popup's place.
  const cell = useMemo(() => (text === null ? null : cellOf(sessionId)), [text, sessionId]);

  if (text === null) return null;
  return (
    <div
      aria-hidden
      data-testid="completion-ghost"
      className="pointer-events-none fixed z-30 whitespace-pre text-[var(--muted-foreground)] select-none"
      style={{
        ...(cell === null
          ? { display: 'none' }
          : { left: cell.left, top: cell.top, height: cell.height, lineHeight: `${cell.height}px` }),
        fontFamily: font.fontFamily,
        fontSize: font.fontSize,
        opacity: 0.45,
      }}
    >
      {text}
    </div>
  );
}

export default function CompletionOverlays() {
  return (
    <>
      <CompletionGhostText />
      <CompletionPopup />
    </>
  );
}
