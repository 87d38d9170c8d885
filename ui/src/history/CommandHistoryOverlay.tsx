// The command-history picker: a full-window, text-mode styled list over the
// recorded commands, searched as the user types, inserting the chosen one
// into the terminal it was opened from.
import { memo, useEffect, useLayoutEffect, useRef, useState } from 'react';
import { commandBindings, type CommandEntry } from '../bridge';
import { failureText } from '../notifications/failure-text';
import { useSettingsStore } from '../settings/settings-store';
import { useTabsStore } from '../tabs/tabs-store';
import { TerminalRegistry } from '../terminal/terminal-registry';
import { useCommandHistoryOverlayStore } from './command-history-overlay-store';
import { insertIntoPane } from './history-actions';
import {
  ageText,
  exitText,
  kResultLimit,
  kSearchDebounceMs,
  moveSelection,
  nextScope,
  orderResults,
  pageIndicator,
  scopeLabel,
  searchScopeFor,
  shellLabel,
  type ViewScope,
} from './history-view';

const kRule = '─'.repeat(180);
const NBSP = '\u00a0';

interface Context {
  cwd: string | null;
  workspaceId: string | null;
}

function readContext(): Context {
  const tabs = useTabsStore.getState();
  const pane = tabs.getActivePane();
  const fromRegistry = pane?.sessionId ? TerminalRegistry.getCwd(pane.sessionId) : null;
  const cwd = fromRegistry ?? pane?.initialCwd ?? null;
  const tab = tabs.tabs.find((t) => t.id === tabs.activeTabId);
  return { cwd, workspaceId: tab?.workspaceId ?? null };
}

function emptyText(
  enabled: boolean,
  scope: ViewScope,
  cwd: string | null,
  count: number,
  query: string,
  failure: string | null,
) {
  if (!enabled) return '-- command history recording disabled --';
  if (scope === 'directory' && cwd === null) return '-- current directory unknown --';
  if (failure !== null) return `-- search failed: ${failure} --`;
  if (count > 0) return null;
  return query === '' ? '-- no history --' : '-- no matches --';
}

export default function CommandHistoryOverlay() {
  const isOpen = useCommandHistoryOverlayStore((s) => s.isOpen);
  const sessionId = useCommandHistoryOverlayStore((s) => s.activePaneId);
  const enabled = useSettingsStore((s) => s.commandHistoryEnabled);

  const [query, setQuery] = useState('');
  const [scope, setScope] = useState<ViewScope>('workspace');
  const [cwd, setCwd] = useState<string | null>(null);
  const [results, setResults] = useState<CommandEntry[]>([]);
  const [selected, setSelected] = useState(0);
  // The newest search's failure, said in place of the list.
  const [failure, setFailure] = useState<string | null>(null);

  const dialogRef = useRef<HTMLDivElement>(null);
  const inputRef = useRef<HTMLInputElement>(null);
  const listRef = useRef<HTMLDivElement>(null);
  const searchSeq = useRef(0);

  // Every opening starts a fresh view; the last list stays until the first search answers.
  const openKey = isOpen ? sessionId : null;
  const [seenKey, setSeenKey] = useState<string | null>(null);
  if (openKey !== seenKey) {
    setSeenKey(openKey);
    if (isOpen) {
      setCwd(readContext().cwd);
      setScope('workspace');
      setQuery('');
      setSelected(0);
    }
  }

  // The search field takes the keyboard; closing gives it back.
  useEffect(() => {
    if (!isOpen) return;
    const before = document.activeElement;
    const focusTimer = setTimeout(() => inputRef.current?.focus(), 0);
    return () => {
      clearTimeout(focusTimer);
      if (before instanceof HTMLElement) before.focus();
    };
  }, [isOpen, sessionId]);

  useEffect(() => {
    if (!isOpen || !enabled) return;
    const timer = setTimeout(() => {
      const context = readContext();
      setCwd(context.cwd);
      const seq = ++searchSeq.current;
      if (scope === 'directory' && context.cwd === null) {
        setResults([]);
        setSelected(0);
        setFailure(null);
        return;
      }
      const failed = (text: string) => {
        if (seq !== searchSeq.current) return;
        setResults([]);
        setSelected(0);
        setFailure(text);
      };
      commandBindings
        .searchHistory(
          query,
          searchScopeFor(scope, context.workspaceId, context.cwd),
          kResultLimit,
          sessionId,
        )
        .then(
          (answer) => {
            // Only the latest search may fill the list.
            if (seq !== searchSeq.current) return;
            if (answer.status !== 'ok') {
              failed(answer.error);
              return;
            }
            const ordered = orderResults(answer.data);
            setResults(ordered.rows);
            setSelected(ordered.selected);
            setFailure(null);
          },
          (e: unknown) => failed(failureText(e)),
        );
    }, kSearchDebounceMs);
    return () => clearTimeout(timer);
  }, [isOpen, query, scope, enabled, sessionId]);

  const rowsRef = useRef({ results, selected, sessionId });
  useEffect(() => {
    rowsRef.current = { results, selected, sessionId };
  });

  useEffect(() => {
    if (!isOpen) return;
    const onKey = (e: KeyboardEvent) => {
      const { results: rows, selected: at, sessionId: session } = rowsRef.current;
      const handled = () => {
        e.preventDefault();
        e.stopPropagation();
      };
      if (e.key === 'Escape') {
        handled();
        useCommandHistoryOverlayStore.getState().close();
        return;
      }
      const moved = e.ctrlKey || e.metaKey || e.altKey ? null : moveSelection(e.key, at, rows.length);
      if (moved !== null) {
        handled();
        setSelected(moved);
        return;
      }
      if ((e.ctrlKey || e.metaKey) && (e.key.toLowerCase() === 'd' || e.key.toLowerCase() === 'g')) {
        handled();
        setScope((s) => nextScope(s));
        return;
      }
      if (e.key === 'Enter') {
        handled();
        const row = rows[at];
        if (row === undefined || session === null) return;
        void insertIntoPane(session, row.command).finally(() =>
          useCommandHistoryOverlayStore.getState().close(),
        );
        return;
      }
      if (e.key === 'Tab') trapTab(e, dialogRef.current);
    };
    document.addEventListener('keydown', onKey, { capture: true });
    return () => document.removeEventListener('keydown', onKey, { capture: true });
  }, [isOpen]);

  // Only the rows in sight (and around the selection) are in the document:
  // a thousand rows of six cells each would cost seconds to lay out.
  const [view, setView] = useState({ top: 0, height: 0 });
  const measure = () => {
    const list = listRef.current;
    if (list !== null) setView({ top: list.scrollTop, height: list.clientHeight });
  };
  const message = emptyText(enabled, scope, cwd, results.length, query, failure);
  const hasList = isOpen && message === null;
  useEffect(() => {
    const list = listRef.current;
    if (!hasList || list === null || typeof ResizeObserver === 'undefined') return;
    const observer = new ResizeObserver(() => setView({ top: list.scrollTop, height: list.clientHeight }));
    observer.observe(list);
    return () => observer.disconnect();
  }, [hasList]);

  // The selected row scrolls into view at the nearest edge, before the frame
  // is drawn: a list drawn at its old scroll position first would show other
  // rows (or none) for a frame.
  useLayoutEffect(() => {
    const list = listRef.current;
    if (list === null) return;
    const rowTop = selected * kRowHeight;
    if (rowTop < list.scrollTop) list.scrollTop = rowTop;
    else if (rowTop + kRowHeight > list.scrollTop + list.clientHeight)
      list.scrollTop = rowTop + kRowHeight - list.clientHeight;
  }, [selected, results]);

  if (!isOpen) return null;

  const [first, last] = renderedRows(view.top, view.height, selected, results.length);
  return (
    <div
      ref={dialogRef}
      role="dialog"
      aria-modal="true"
      aria-label="Command history"
      data-testid="command-history-picker"
      className="fixed inset-0 z-[60] flex flex-col overflow-hidden px-3 py-2 font-mono text-[13px] leading-[18px]"
      style={{ background: '#100f0f', color: '#cecdc3' }}
    >
      <div className="flex shrink-0 items-center gap-2 whitespace-nowrap">
        <span>
          {'── '}
          <span style={{ color: '#d0a215' }}>HISTORY</span>
          {' ──'}
        </span>
        <span style={{ color: '#878580' }}>
          ({results.length} commands) [{scopeLabel(scope, cwd)}]
        </span>
        <span className="ml-auto hidden truncate sm:inline" style={{ color: '#878580' }}>
          [↑↓:nav Enter:select Esc:quit ^D:scope]
        </span>
      </div>
      <div aria-hidden className="shrink-0 overflow-hidden whitespace-nowrap" style={{ color: '#403e3c' }}>
        {kRule}
      </div>
      {message !== null ? (
        <div className="flex flex-1 items-center justify-center" style={{ color: '#878580' }}>
          {message}
        </div>
      ) : (
        <div
          ref={listRef}
          role="listbox"
          aria-label="Commands"
          // Its size comes from the overlay, never from the rows: what changes
          // inside (scrolling, the selection) is laid out without the rest.
          className="min-h-0 flex-1 overflow-y-auto [contain:strict]"
          onScroll={measure}
        >
          <div
            style={{
              height: results.length * kRowHeight,
              paddingTop: first * kRowHeight,
              boxSizing: 'border-box',
            }}
          >
            {results.slice(first, last).map((row, k) => (
              <HistoryRow
                key={`${row.id}-${first + k}`}
                row={row}
                index={first + k}
                selected={first + k === selected}
              />
            ))}
          </div>
        </div>
      )}
      <div aria-hidden className="shrink-0 overflow-hidden whitespace-nowrap" style={{ color: '#403e3c' }}>
        {kRule}
      </div>
      <div className="flex shrink-0 items-center whitespace-pre">
        <label htmlFor="command-history-search" style={{ color: '#878580' }}>
          {'(search)' + NBSP}
        </label>
        <span style={{ color: '#d0a215' }}>{'>' + NBSP}</span>
        <input
          ref={inputRef}
          id="command-history-search"
          data-testid="command-history-input"
          aria-label="Search command history"
          placeholder="_"
          autoComplete="off"
          spellCheck={false}
          value={query}
          onChange={(e) => setQuery(e.target.value)}
          className="min-w-0 flex-1 bg-transparent outline-none placeholder:text-[#575653]"
          style={{ color: '#cecdc3' }}
        />
        <span style={{ color: '#878580' }}>{pageIndicator(selected, results.length)}</span>
      </div>
    </div>
  );
}

const kRowHeight = 18;
/**
 * Rows drawn beyond the visible ones. Few: laying out the text of a newly
 * shown list is most of the time from an answer to the frame, and it grows
 * with every row in the document.
 */
const kOverscan = 3;

/**
 * The range [first, last) of rows in the document: those in sight once the
 * selection has been scrolled to (the list scrolls to it right after), and
 * a few around them.
 */
function renderedRows(top: number, height: number, selected: number, count: number): [number, number] {
  // Before the list is measured: the overlay fills the window, the list nearly so.
  const visible = Math.ceil((height > 0 ? height : window.innerHeight) / kRowHeight);
  const rowTop = selected * kRowHeight;
  let at = top;
  if (height === 0) at = Math.max(0, rowTop - (visible - 1) * kRowHeight);
  else if (rowTop < top) at = rowTop;
  else if (rowTop + kRowHeight > top + height) at = rowTop + kRowHeight - height;
  const first = Math.floor(at / kRowHeight) - kOverscan;
  return [Math.max(0, first), Math.min(count, first + visible + 2 * kOverscan + 1)];
}

// Typing in the search field draws the overlay again; rows that did not change are skipped.
// Each cell holds one text node (none for the blank marker) and takes its
// colour from a class: every text node is laid out on its own, and an inline
// style keeps a cell from sharing its style with the same cell of other rows;
// together those are what a newly shown list costs.
const HistoryRow = memo(function HistoryRow({
  row,
  index,
  selected,
}: {
  row: CommandEntry;
  index: number;
  selected: boolean;
}) {
  const exit = exitText(row.exit_code);
  return (
    <div
      role="option"
      aria-selected={selected}
      data-testid={`command-history-row-${index}`}
      className={`flex h-[18px] whitespace-pre ${selected ? 'bg-[#282726] text-[#fffcf0]' : ''}`}
    >
      <span className="w-[2ch] shrink-0 text-[#d0a215]">{selected ? '>' : null}</span>
      <span className="w-[5ch] shrink-0 pr-[1ch] text-right text-[#575653]">{index + 1}</span>
      <span className="w-[8ch] shrink-0 overflow-hidden text-[#4385be]">
        {shellLabel(row.shell, TerminalRegistry.getShell(row.pane_id))}
      </span>
      <span className="min-w-0 flex-1 overflow-hidden text-ellipsis">
        {row.command.replace(/[\r\n]+/g, ' ')}
      </span>
      <span className={`w-[9ch] shrink-0 text-right ${exit === 'ok' ? 'text-[#879a39]' : 'text-[#d14d41]'}`}>
        {exit}
      </span>
      <span className="w-[10ch] shrink-0 text-right text-[#878580]">{ageText(row.started_at)}</span>
    </div>
  );
});

const kFocusable = 'button:not([disabled]), input:not([disabled]), [tabindex]:not([tabindex="-1"])';

/** Tab and Shift+Tab go round inside the overlay. */
function trapTab(e: KeyboardEvent, root: HTMLElement | null): void {
  if (root === null) return;
  const items = [...root.querySelectorAll<HTMLElement>(kFocusable)];
  if (items.length === 0) return;
  const first = items[0] as HTMLElement;
  const last = items[items.length - 1] as HTMLElement;
  const at = document.activeElement;
  if (e.shiftKey && (at === first || !root.contains(at))) {
    e.preventDefault();
    last.focus();
  } else if (!e.shiftKey && (at === last || !root.contains(at))) {
    e.preventDefault();
    first.focus();
  }
}
