// The inline Ask AI overlay: transcript, insert buttons for one-line
// commands of the newest answer, error line and the question input.
import { useDeferredValue, useEffect, useMemo, useRef, useState } from 'react';
import { AnswerMarkdown } from './AnswerMarkdown';
import { TerminalOverlayFrame } from '../terminal-overlay/TerminalOverlayFrame';
import { TerminalRegistry } from '../terminal/terminal-registry';
import { answerCuts, contextLeftOutText, useInlineAiStore } from './inline-ai-store';
import { cutBlocks, type BlockCut } from './markdown-blocks';
import { shellSafeText, showControls } from '../terminal/shell-text';
import { extractShellCommands } from './shell-commands';

const kFlipHeight = 220;
const kUrgentChars = 4096;

/**
 * One answer. The answer being streamed and the turn it becomes are the same
 * element (same key and place), so its finished blocks are not drawn again.
 */
function Answer({ text, cut, streaming }: { text: string; cut?: BlockCut; streaming?: boolean }) {
  const own = useMemo(() => (cut === undefined ? cutBlocks(text) : null), [cut, text]);
  return (
    <div data-testid={streaming ? 'terminal-ask-answer' : undefined}>
      {text === '' && streaming ? '…' : <AnswerMarkdown cut={cut ?? own!} />}
    </div>
  );
}

export default function TerminalAskOverlay() {
  const isOpen = useInlineAiStore((x) => x.isOpen);
  const sessionId = useInlineAiStore((x) => x.activeSessionId);
  // A fresh panel per opening and session: it is placed once, when it mounts.
  return isOpen ? <AskPanel key={sessionId} /> : null;
}

function AskPanel() {
  const s = useInlineAiStore();
  const input = useRef<HTMLInputElement>(null);
  const transcript = useRef<HTMLDivElement>(null);
  const [text, setText] = useState('');

  // The input keeps the keyboard while an answer streams, so that Escape
  // stops it.
  useEffect(() => {
    if (s.isOpen && (s.phase === 'input' || s.phase === 'streaming')) input.current?.focus();
  }, [s.isOpen, s.phase]);

  useEffect(() => {
    const el = transcript.current;
    if (el) el.scrollTop = el.scrollHeight;
  }, [s.turns, s.streamingContent]);

  const lastAnswer = s.turns.findLast((t) => t.role === 'assistant');
  const commands = useMemo(
    () => (lastAnswer === undefined ? [] : extractShellCommands(lastAnswer.content)),
    [lastAnswer],
  );

  const streaming = s.phase === 'streaming';
  // The first words are drawn at once; further into a long answer, pieces
  // that come faster than frames are drawn together.
  const live = useMemo(
    () => ({ text: s.streamingContent, cut: s.streamingCut }),
    [s.streamingContent, s.streamingCut],
  );
  const deferred = useDeferredValue(live);
  const streamed = live.text.length < kUrgentChars ? live : deferred;

  return (
    <TerminalOverlayFrame
      sessionId={s.activeSessionId}
      flipHeight={kFlipHeight}
      testId="terminal-ask-overlay"
      onOutsidePress={() => useInlineAiStore.getState().close()}
    >
      {(s.turns.length > 0 || streaming) && (
        <div ref={transcript} className="overflow-y-auto px-3 py-2 text-[13px]" style={{ maxHeight: '40vh' }}>
          {[
            ...s.turns.map((t, i) => (
              <div key={i}>
                {t.role === 'user' ? (
                  <div className="my-1 text-[var(--muted-foreground)]">
                    {'✦ '}
                    {t.content}
                  </div>
                ) : (
                  <Answer text={t.content} cut={answerCuts.get(t)} />
                )}
                {t.error !== undefined && (
                  <div data-testid="terminal-ask-turn-error" className="my-1 text-[var(--destructive)]">
                    {'⚠ '}
                    {t.error}
                  </div>
                )}
              </div>
            )),
            streaming && (
              <div key={s.turns.length}>
                <Answer text={streamed.text} cut={streamed.cut} streaming />
              </div>
            ),
          ]}
        </div>
      )}
      {s.contextLeftOut && (
        <div
          data-testid="terminal-ask-context-left-out"
          className="border-t border-[var(--border)] px-3 py-1 text-[0.85em] text-[var(--muted-foreground)]"
        >
          {contextLeftOutText}
        </div>
      )}
      {s.phase === 'input' && commands.length > 0 && (
        <div className="flex flex-col gap-1 border-t border-[var(--border)] px-3 py-2">
          {commands.map((c, i) => {
            const safe = shellSafeText(c);
            return (
              <button
                key={i}
                type="button"
                data-testid={`terminal-ask-insert-${i}`}
                disabled={safe === null}
                title={safe === null ? 'Holds control characters; not inserted' : undefined}
                className="flex items-center gap-2 rounded border border-[var(--border)] px-2 py-0.5 text-left hover:bg-[var(--accent)] disabled:opacity-50"
                onClick={() => void s.insertCommand(c)}
              >
                <code className="min-w-0 flex-1 truncate">{safe ?? showControls(c)}</code>
                <span className="shrink-0 text-[0.8em] text-[var(--muted-foreground)]">⏎ insert</span>
              </button>
            );
          })}
        </div>
      )}
      {/* A failed answer carries its error in the transcript. */}
      {s.phase === 'error' && s.turns.at(-1)?.error !== s.error && (
        <div className="border-t border-[var(--border)] px-3 py-1 text-[var(--destructive)]">
          {'⚠ '}
          {s.error}
        </div>
      )}
      <div className="flex items-center gap-2 border-t border-[var(--border)] px-3 py-1.5">
        <span aria-hidden className="text-[var(--primary)]">
          ✦
        </span>
        <input
          ref={input}
          data-testid="terminal-ask-input"
          className="min-w-0 flex-1 bg-transparent outline-none placeholder:text-[var(--muted-foreground)]"
          value={text}
          readOnly={streaming}
          aria-disabled={streaming}
          placeholder={s.turns.length === 0 ? 'Ask the AI…' : 'Ask a follow-up…'}
          onChange={(e) => setText(e.target.value)}
          onKeyDown={(e) => {
            if (e.key === 'Escape') {
              e.preventDefault();
              const sessionId = s.activeSessionId;
              s.close();
              // The input goes with the overlay: the keys belong to the terminal again.
              if (sessionId !== null) TerminalRegistry.focus(sessionId);
            } else if (e.key === 'Enter' && !streaming && text.trim() !== '') {
              e.preventDefault();
              const question = text;
              setText('');
              // A question refused before it went out (no key yet) stays to ask again.
              void s.ask(question).then((sent) => {
                if (!sent) setText((now) => (now === '' ? question : now));
              });
            }
          }}
        />
        <span className="shrink-0 text-[0.8em] text-[var(--muted-foreground)]">↵ ask · esc</span>
      </div>
    </TerminalOverlayFrame>
  );
}
