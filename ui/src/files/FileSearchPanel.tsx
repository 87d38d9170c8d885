// File search over the project folder: content matches and file-name matches
// one pause after typing. Every run is numbered and only the latest one's
// answers reach the list, so a slow older search never replaces a newer one.
import { useEffect, useRef, useState, type KeyboardEvent as ReactKeyboardEvent } from 'react';
import { latestRequest } from '../app/latest-request';
import { kNonUtf8Reason, refuseNonUtf8 } from '../app/non-utf8';
import { commandBindings } from '../bridge';
import { fileOpenActions } from './file-open-actions';
import { FileContextMenu, type MenuAt } from './FileContextMenu';
import { matchSpan } from './match-span';

export interface FileSearchPanelProps {
  rootPath: string;
  onSearchActiveChange(active: boolean): void;
}

/** The pause after the last keystroke before a search runs, in ms. */
export const kSearchPauseMs = 300;
/** At most this many results of each kind, and in all. */
export const kMaxResults = 200;

/** `nonUtf8`: the name on disk is not UTF-8, so `path` only shows it and is never opened. */
export type SearchItem =
  | { kind: 'filename'; path: string; relativePath: string; nonUtf8: boolean }
  | { kind: 'content'; path: string; lineNumber: number; text: string; nonUtf8: boolean };

export interface SearchOutcome {
  items: SearchItem[];
  error: string | null;
  unavailable: boolean;
  /** Why the content search failed while file names were found. */
  contentError: string | null;
}

// A missing search program, not any text holding the letters "rg"
// ("argument", "large").
export function isSearchProgramMissing(text: string): boolean {
  return /not found|ripgrep|\brg\b/i.test(text);
}

const slashes = (p: string) => p.replace(/\\/g, '/');

/** A content hit's path relative to the project, else as received. */
export function displayPath(item: SearchItem, root: string): string {
  if (item.kind === 'filename') return slashes(item.relativePath);
  const base = slashes(root).replace(/\/$/, '') + '/';
  const path = slashes(item.path);
  return path.startsWith(base) ? path.slice(base.length) : item.path;
}

/** Content search, then file-name search, merged as the list shows them. */
export async function runSearch(root: string, query: string): Promise<SearchOutcome> {
  let content: SearchItem[] = [];
  let error: string | null = null;
  let unavailable = false;
  try {
    const answer = await commandBindings.ripgrepSearch(root, query, false, kMaxResults);
    if (answer.status === 'ok')
      content = answer.data.slice(0, kMaxResults).map((m) => ({
        kind: 'content',
        path: m.path,
        lineNumber: m.line_number,
        text: m.text,
        nonUtf8: m.non_utf8,
      }));
    else throw answer.error;
  } catch (e) {
    const text = String(e);
    if (isSearchProgramMissing(text)) unavailable = true;
    else error = text;
  }
  let names: SearchItem[] = [];
  try {
    const answer = await commandBindings.fileNameSearch(root, query, kMaxResults);
    if (answer.status !== 'ok') throw new Error(answer.error);
    names = answer.data.map((m) => ({
      kind: 'filename',
      path: m.path,
      relativePath: m.relative_path,
      nonUtf8: m.non_utf8,
    }));
  } catch (e) {
    if (content.length === 0) error = String(e);
  }
  const items = [...names, ...content].slice(0, kMaxResults);
  return {
    items,
    error: items.length === 0 ? error : null,
    unavailable,
    contentError: items.length === 0 ? null : error,
  };
}

function Highlighted({ text, query }: { text: string; query: string }) {
  const span = matchSpan(text, query);
  if (span === null) return <>{text}</>;
  const [start, end] = span;
  return (
    <>
      {text.slice(0, start)}
      <mark className="rounded-sm bg-[var(--search-hit)] text-[var(--search-hit-foreground)]">
        {text.slice(start, end)}
      </mark>
      {text.slice(end)}
    </>
  );
}

function ResultRow({
  item,
  root,
  query,
  onMenu,
}: {
  item: SearchItem;
  root: string;
  query: string;
  onMenu(at: MenuAt): void;
}) {
  const shown = displayPath(item, root);
  const open = (clicks = 1) =>
    item.nonUtf8 ? refuseNonUtf8(item.path, clicks) : fileOpenActions.openDefault(item.path);
  const onKey = (e: ReactKeyboardEvent) => {
    if (e.key !== 'Enter' && e.key !== ' ') return;
    e.preventDefault();
    open();
  };
  return (
    <li
      role="button"
      tabIndex={0}
      data-testid="search-result"
      data-kind={item.kind}
      title={item.nonUtf8 ? kNonUtf8Reason : undefined}
      onClick={(e) => open(e.detail)}
      onKeyDown={onKey}
      onContextMenu={(e) => {
        e.preventDefault();
        onMenu({ path: item.path, x: e.clientX, y: e.clientY, nonUtf8: item.nonUtf8 });
      }}
      className="cursor-pointer px-2 py-1 text-xs hover:bg-[var(--accent)] focus-visible:bg-[var(--accent)] focus-visible:outline-none"
    >
      <div className="flex min-w-0 items-center gap-1">
        <span className="shrink-0 rounded bg-[var(--muted)] px-1 text-[9px] text-[var(--muted-foreground)] uppercase">
          {item.kind}
        </span>
        <span className="min-w-0 truncate">
          {item.kind === 'content' ? (
            `${shown}:${item.lineNumber}`
          ) : (
            <Highlighted text={shown} query={query} />
          )}
        </span>
      </div>
      {/* A name hit is its path: shown once, above. */}
      {item.kind === 'content' && (
        <div className="truncate font-mono text-[11px] text-[var(--muted-foreground)]">
          <Highlighted text={item.text.trimEnd()} query={query} />
        </div>
      )}
    </li>
  );
}

export function FileSearchPanel({ rootPath, onSearchActiveChange }: FileSearchPanelProps) {
  const [text, setText] = useState('');
  const [outcome, setOutcome] = useState<SearchOutcome>({
    items: [],
    error: null,
    unavailable: false,
    contentError: null,
  });
  const [busy, setBusy] = useState(false);
  const [menu, setMenu] = useState<MenuAt | null>(null);
  const timer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  const [runs] = useState(() => latestRequest());
  const field = useRef<HTMLInputElement>(null);
  useEffect(() => () => clearTimeout(timer.current), []);

  const clear = () => {
    runs.drop();
    setOutcome({ items: [], error: null, unavailable: false, contentError: null });
    setBusy(false);
  };

  const change = (next: string) => {
    setText(next);
    clearTimeout(timer.current);
    onSearchActiveChange(next.trim() !== '');
    if (next === '') return clear();
    timer.current = setTimeout(() => {
      const isLatest = runs.begin();
      setBusy(true);
      setOutcome((o) => ({ ...o, error: null, unavailable: false, contentError: null }));
      void runSearch(rootPath, next).then((result) => {
        if (!isLatest()) return;
        setOutcome(result);
        setBusy(false);
      });
    }, kSearchPauseMs);
  };

  const onKey = (e: ReactKeyboardEvent<HTMLInputElement>) => {
    if (e.key !== 'Escape') return;
    e.stopPropagation();
    change('');
    field.current?.blur();
  };

  const { items, error, unavailable, contentError } = outcome;
  return (
    <div data-testid="file-search-panel" className="flex min-h-0 shrink-0 flex-col">
      <div className="relative px-2 py-1">
        <input
          ref={field}
          type="text"
          placeholder="Search files..."
          aria-label="Search files in project"
          aria-busy={busy}
          value={text}
          onChange={(e) => change(e.target.value)}
          onKeyDown={onKey}
          className="w-full rounded border border-[var(--border)] bg-[var(--background)] px-2 py-0.5 pr-6 text-xs text-[var(--foreground)] placeholder:text-[var(--muted-foreground)] focus:border-[var(--ring)] focus:outline-none"
        />
        {busy && (
          <span aria-hidden className="absolute top-1.5 right-4 inline-block animate-spin text-xs">
            ◌
          </span>
        )}
      </div>
      {text !== '' && (
        <div className="min-h-0 overflow-auto">
          {unavailable && (
            <p className="px-2 py-1 text-[11px] text-[var(--muted-foreground)]">
              Content search unavailable. Showing filename matches when available.
            </p>
          )}
          {contentError !== null && (
            <p className="px-2 py-1 text-[11px] text-[var(--destructive)]">
              {'Content search failed: ' + contentError}
            </p>
          )}
          {error !== null ? (
            <p className="px-2 py-1 text-xs text-[var(--destructive)]">{'Search error: ' + error}</p>
          ) : items.length === 0 && !busy ? (
            <p className="px-2 py-1 text-xs text-[var(--muted-foreground)]">
              {"No results for '" + text + "'"}
            </p>
          ) : (
            <>
              <ul>
                {items.map((item, i) => (
                  <ResultRow key={i} item={item} root={rootPath} query={text} onMenu={setMenu} />
                ))}
              </ul>
              {items.length >= kMaxResults && (
                <p className="px-2 py-1 text-[11px] text-[var(--muted-foreground)]">
                  {'Showing first ' + kMaxResults + ' results'}
                </p>
              )}
            </>
          )}
        </div>
      )}
      {menu !== null && <FileContextMenu at={menu} onClose={() => setMenu(null)} />}
    </div>
  );
}
