// Searches the terminal's buffer through its search addon.
import type { ISearchOptions, SearchAddon } from '@xterm/addon-search';
import { useEffect, useRef, useState, type KeyboardEvent } from 'react';

export const kSearchDecorations: NonNullable<ISearchOptions['decorations']> = {
  matchBackground: '#515c6a',
  matchBorder: '#74879f',
  matchOverviewRuler: '#d186167e',
  activeMatchBackground: '#515c6a',
  activeMatchBorder: '#ffd33d',
  activeMatchColorOverviewRuler: '#ffd33d',
};

export interface TerminalFindBarProps {
  searchAddon: SearchAddon | null;
  open: boolean;
  onClose(): void;
}

type SearchResult = 'none' | 'found' | 'not-found';

export function TerminalFindBar({ searchAddon, open, onClose }: TerminalFindBarProps) {
  const [query, setQuery] = useState('');
  const [matchCase, setMatchCase] = useState(false);
  const [result, setResult] = useState<SearchResult>('none');
  const inputRef = useRef<HTMLInputElement>(null);

  useEffect(() => {
    if (open) {
      inputRef.current?.focus();
      inputRef.current?.select();
    } else {
      searchAddon?.clearDecorations();
    }
  }, [open, searchAddon]);

  const search = (text: string, caseSensitive: boolean, backwards = false) => {
    if (searchAddon === null) return;
    const options: ISearchOptions = { caseSensitive, regex: false, decorations: kSearchDecorations };
    const found = backwards ? searchAddon.findPrevious(text, options) : searchAddon.findNext(text, options);
    setResult(found ? 'found' : 'not-found');
  };

  const changeQuery = (text: string) => {
    setQuery(text);
    if (text === '') {
      setResult('none');
      searchAddon?.clearDecorations();
      return;
    }
    search(text, matchCase);
  };

  const toggleMatchCase = () => {
    const next = !matchCase;
    setMatchCase(next);
    if (query !== '') search(query, next);
  };

  const onKeyDown = (event: KeyboardEvent<HTMLInputElement>) => {
    if (event.key === 'Escape') {
      event.preventDefault();
      onClose();
    } else if (event.key === 'Enter') {
      event.preventDefault();
      if (query !== '') search(query, matchCase, event.shiftKey);
    }
  };

  const close = () => {
    setQuery('');
    setResult('none');
    onClose();
  };

  if (!open) return null;
  const button = 'rounded px-1.5 py-0.5 text-xs hover:bg-[var(--accent)]';
  return (
    <div
      className="absolute top-1 right-1 z-10 flex items-center gap-1 rounded border border-[var(--border)] bg-[var(--popover)]/95 px-1.5 py-1 text-[var(--popover-foreground)] shadow-lg backdrop-blur"
      data-testid="terminal-find-bar"
    >
      <input
        ref={inputRef}
        className="w-[112px] rounded bg-transparent px-1 text-xs outline-none"
        placeholder="Find"
        value={query}
        onChange={(e) => changeQuery(e.target.value)}
        onKeyDown={onKeyDown}
        spellCheck={false}
      />
      {result === 'not-found' && query !== '' && <span className="text-xs opacity-70">No results</span>}
      <button
        type="button"
        title="Match case"
        aria-pressed={matchCase}
        className={`${button} ${matchCase ? 'bg-[var(--accent)] font-semibold' : ''}`}
        onClick={toggleMatchCase}
      >
        Aa
      </button>
      <button
        type="button"
        title="Previous (Shift+Enter)"
        className={button}
        onClick={() => query !== '' && search(query, matchCase, true)}
      >
        ↑
      </button>
      <button
        type="button"
        title="Next (Enter)"
        className={button}
        onClick={() => query !== '' && search(query, matchCase)}
      >
        ↓
      </button>
      <button type="button" title="Close (Esc)" className={button} onClick={close}>
        ×
      </button>
    </div>
  );
}
