// The AI command overlay under the terminal cursor: the request input, the
// spinner, the proposed commands, or the error with Retry.
import { useEffect, useRef, useState } from 'react';
import { TerminalRegistry } from '../terminal/terminal-registry';
import { TerminalOverlayFrame } from '../terminal-overlay/TerminalOverlayFrame';
import { useAiCommandStore } from './ai-command-store';

const kFlipHeight = 180;

export default function TerminalAiOverlay() {
  const isOpen = useAiCommandStore((x) => x.isOpen);
  const sessionId = useAiCommandStore((x) => x.activeSessionId);
  // A fresh panel per opening and session: placed once, when it mounts.
  return isOpen ? <Panel key={sessionId} /> : null;
}

function submit(text: string) {
  const { activeSessionId, generate } = useAiCommandStore.getState();
  if (activeSessionId === null || text.trim() === '') return;
  void generate(text, TerminalRegistry.readRecentOutput(activeSessionId));
}

function Panel() {
  const s = useAiCommandStore();
  const input = useRef<HTMLInputElement>(null);
  const [text, setText] = useState(s.initialPrompt);
  const [shownPrompt, setShownPrompt] = useState(s.initialPrompt);
  if (shownPrompt !== s.initialPrompt) {
    setShownPrompt(s.initialPrompt);
    setText(s.initialPrompt);
  }

  useEffect(() => {
    if (s.phase === 'input') input.current?.focus();
    // With results the keys belong to the terminal again.
    if (s.phase === 'result' && s.activeSessionId !== null) TerminalRegistry.focus(s.activeSessionId);
  }, [s.phase, s.activeSessionId]);

  const muted = 'text-[var(--muted-foreground)]';
  return (
    <TerminalOverlayFrame
      sessionId={s.activeSessionId}
      flipHeight={kFlipHeight}
      testId="terminal-ai-overlay"
      onOutsidePress={() => useAiCommandStore.getState().close()}
    >
      {s.phase === 'input' && (
        <div className="flex items-center gap-2 px-3 py-1.5">
          <span aria-hidden className="text-[var(--primary)]">
            ✦
          </span>
          <input
            ref={input}
            data-testid="terminal-ai-input"
            className="min-w-0 flex-1 bg-transparent outline-none placeholder:text-[var(--muted-foreground)]"
            value={text}
            placeholder="Ask the AI for a command…"
            onChange={(e) => setText(e.target.value)}
            onKeyDown={(e) => {
              if (e.key === 'Escape') {
                e.preventDefault();
                s.close();
              } else if (e.key === 'Enter') {
                e.preventDefault();
                submit(text);
              }
            }}
          />
          <span className={`shrink-0 text-[0.8em] ${muted}`}>↵ generate · esc</span>
        </div>
      )}
      {s.phase === 'generating' && (
        <div className="flex items-center gap-2 px-3 py-1.5">
          <span aria-hidden className="text-[var(--primary)]">
            ✦
          </span>
          <span
            data-testid="terminal-ai-spinner"
            aria-hidden
            className="inline-block h-3 w-3 animate-spin rounded-full border-2 border-[var(--muted-foreground)] border-t-transparent"
          />
          <span className={muted}>Thinking…</span>
        </div>
      )}
      {s.phase === 'result' && s.suggestions.length > 0 && (
        <>
          <div
            role="listbox"
            aria-label="AI command suggestions"
            data-testid="terminal-ai-suggestions"
            className="overflow-y-auto py-1"
          >
            {s.suggestions.map((c, i) => {
              const selected = i === s.selectedIndex;
              return (
                <button
                  key={i}
                  type="button"
                  role="option"
                  aria-selected={selected}
                  data-selected={selected ? 'true' : 'false'}
                  data-testid={`terminal-ai-suggestion-${i}`}
                  className={`flex w-full items-center gap-2 px-3 text-left whitespace-nowrap ${selected ? 'bg-[var(--accent)]' : ''}`}
                  onMouseEnter={() => s.select(i)}
                  onClick={() => void s.accept()}
                >
                  <span aria-hidden className="w-[1.2em] shrink-0 text-[var(--primary)]">
                    {selected ? '✦' : ''}
                  </span>
                  <span className="min-w-0 flex-1 truncate">{c}</span>
                  {selected && <span aria-hidden>→</span>}
                </button>
              );
            })}
          </div>
          <div
            className={`flex items-center gap-3 border-t border-[var(--border)] px-3 py-0.5 text-[0.8em] ${muted}`}
          >
            <span>↑↓ select</span>
            <span>→/tab accept</span>
            <span>esc dismiss</span>
            <button
              type="button"
              data-testid="terminal-ai-edit"
              className="ml-auto underline"
              onClick={() => s.edit()}
            >
              edit
            </button>
          </div>
        </>
      )}
      {s.phase === 'error' && (
        <div className="flex items-center gap-2 px-3 py-1.5">
          <span className="min-w-0 flex-1 text-[var(--destructive)]">
            {'⚠ '}
            {s.error}
          </span>
          <button
            type="button"
            data-testid="terminal-ai-retry"
            className="rounded border border-[var(--border)] px-2"
            onClick={() => submit(text)}
          >
            Retry
          </button>
          <button
            type="button"
            data-testid="terminal-ai-cancel"
            className="rounded border border-[var(--border)] px-2"
            onClick={() => s.close()}
          >
            esc
          </button>
        </div>
      )}
    </TerminalOverlayFrame>
  );
}
