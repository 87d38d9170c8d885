// The completion list under (or above) the terminal cursor, and the faint
// rest of the selected proposal drawn at the cursor. Loaded the first time
// the popup opens.
import { useEffect, useLayoutEffect, useRef } from 'react';
import type { Suggestion } from '../bridge';
import { useSettingsStore } from '../settings/settings-store';
import { shellLineShadows } from '../terminal/shell-line-shadow';
import { fontFamilyFor } from '../terminal/terminal-appearance';
import { TerminalRegistry } from '../terminal/terminal-registry';
import { firstVisibleRow, ghostSuffix, kVisibleRows, rowSymbol } from './completion-logic';
import { useCompletionPopupStore } from './completion-popup-store';
import { cursorCell, kPopupWidth, placePopup, type CursorCell, type PopupPlace } from './placement';

function cellOf(sessionId: string | null): CursorCell | null {
  const entry = sessionId === null ? null : TerminalRegistry.getEntry(sessionId);
  return entry === null ? null : cursorCell(entry.terminal);
}

function applyPlace(node: HTMLElement, place: PopupPlace): void {
  const px = (v: number | undefined) => (v === undefined ? '' : `${v}px`);
  node.style.left = px(place.left);
  node.style.top = px(place.top);
  node.style.bottom = px(place.bottom);
  node.style.maxHeight = px(place.maxHeight);
  node.dataset.placement = place.bottom !== undefined ? 'above' : 'below';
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

  // Placed when it opens and when the session changes, before it is painted.
  useLayoutEffect(() => {
    if (shown && ref.current !== null)
      applyPlace(ref.current, placePopup(cellOf(sessionId), window.innerWidth, window.innerHeight));
  }, [shown, sessionId]);

  useEffect(() => {
    if (!shown) return;
    const onDown = (e: MouseEvent) => {
      if (ref.current !== null && !ref.current.contains(e.target as Node))
        useCompletionPopupStore.getState().close();
    };
    window.addEventListener('mousedown', onDown, { capture: true });
    return () => window.removeEventListener('mousedown', onDown, { capture: true });
  }, [shown]);

  if (!shown) return null;
  const first = firstVisibleRow(selected, rows.length);
  const visible = rows.slice(first, first + kVisibleRows);
  const current = rows[selected];
  const status = aiPending ? 'AI ⋯' : aiReturnedEmpty ? 'no AI suggestions' : null;

  return (
    <div
      ref={ref}
      data-testid="completion-popup"
      className="fixed z-40 flex flex-col overflow-hidden rounded-md border border-[var(--border)] bg-[var(--popover)] text-[var(--popover-foreground)] shadow-lg"
      style={{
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
  const nonce = useCompletionPopupStore((s) => s.ghostNonce);
  const font = useTerminalFont();
  const ref = useRef<HTMLDivElement>(null);

  const model = sessionId === null ? null : shellLineShadows.get(sessionId);
  const text =
    enabled && isOpen && ghostVisible && model !== null
      ? ghostSuffix(model.getLine(), model.getCursor(), row)
      : null;

  useLayoutEffect(() => {
    const node = ref.current;
    if (text === null || node === null) return;
    const cell = cellOf(sessionId);
    node.style.display = cell === null ? 'none' : '';
    if (cell === null) return;
    node.style.left = `${cell.left}px`;
    node.style.top = `${cell.top}px`;
    node.style.height = `${cell.height}px`;
    node.style.lineHeight = `${cell.height}px`;
  }, [text, sessionId, nonce]);

  if (text === null) return null;
  return (
    <div
      ref={ref}
      aria-hidden
      data-testid="completion-ghost"
      className="pointer-events-none fixed z-30 whitespace-pre text-[var(--muted-foreground)] select-none"
      style={{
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
