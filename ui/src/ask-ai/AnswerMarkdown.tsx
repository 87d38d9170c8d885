// An answer drawn block by block (see markdown-blocks.ts): finished blocks
// keep their drawing while the last one grows.
import { memo, useEffect, useMemo, useRef, useState } from 'react';
import ReactMarkdown from 'react-markdown';
import { documentComponents, documentPlugins } from '../markdown/markdown-rules';
import { tailDefinitions, withDefinitions, type BlockCut } from './markdown-blocks';

// A finished block is parsed once it comes near the view (the transcript
// follows the end of the answer, so that is the newest blocks); until then
// its text stands in, neither laid out nor painted while out of view.
// Parsing is what a long answer costs: about 10 ms a kilobyte.
const MarkdownBlock = memo(function MarkdownBlock({ text, done }: { text: string; done: boolean }) {
  const box = useRef<HTMLDivElement>(null);
  const [near, setNear] = useState(() => !done || typeof IntersectionObserver === 'undefined');
  useEffect(() => {
    if (near || box.current === null) return;
    const seen = new IntersectionObserver((e) => e.some((x) => x.isIntersecting) && setNear(true), {
      rootMargin: '400px 0px',
    });
    seen.observe(box.current);
    return () => seen.disconnect();
  }, [near]);
  return (
    <div
      ref={box}
      className={done ? '[contain-intrinsic-size:auto_120px] [content-visibility:auto]' : undefined}
    >
      {near ? (
        <ReactMarkdown remarkPlugins={documentPlugins} components={documentComponents}>
          {text}
        </ReactMarkdown>
      ) : (
        <div className="whitespace-pre-wrap">{text}</div>
      )}
    </div>
  );
});

/** `cut` drawn as the whole answer's markdown. */
export function AnswerMarkdown({ cut }: { cut: BlockCut }) {
  const tail = cut.tail;
  const own = useMemo(() => tailDefinitions(tail), [tail]);
  const definitions = useMemo(
    () => (own.definitions.length === 0 ? cut.definitions : [...cut.definitions, ...own.definitions]),
    [cut.definitions, own.definitions],
  );
  const whole = cut.footnotes || own.footnotes;
  return (
    <div className="ask-ai-markdown break-words [&_code]:rounded [&_code]:bg-[var(--muted)] [&_code]:px-1 [&_p]:my-1 [&_pre]:my-1 [&_pre]:overflow-x-auto [&_pre]:rounded [&_pre]:bg-[var(--muted)] [&_pre]:p-2">
      {whole ? (
        <MarkdownBlock text={cut.blocks.join('') + tail} done={false} />
      ) : (
        <>
          {cut.blocks.map((b, i) => (
            <MarkdownBlock key={i} text={withDefinitions(b, definitions)} done />
          ))}
          {tail.trim() !== '' && (
            <MarkdownBlock key="tail" text={withDefinitions(tail, definitions)} done={false} />
          )}
        </>
      )}
    </div>
  );
}
