// The Rendered mode of the code editor pane: markdown rendered, JSON
// re-indented, anything else a short note.
import { lazy, Suspense, useEffect, useRef } from 'react';
import { extensionOf } from './modes';

const MarkdownViewer = lazy(() => import('../markdown/MarkdownViewer'));

/** JSON printed again with two-space indentation; the text unchanged when it does not parse. */
export function reindentJson(text: string): string {
  try {
    return JSON.stringify(JSON.parse(text), null, 2);
  } catch {
    return text;
  }
}

function JsonPreview({ content, isDark }: { content: string; isDark: boolean }) {
  const box = useRef<HTMLDivElement | null>(null);
  useEffect(() => {
    let gone = false;
    let destroy = () => {};
    void (async () => {
      const setup = await import('./codemirror-setup');
      const language = await setup.loadLanguage('json');
      if (gone || box.current === null) return;
      const view = setup.createReadOnlyView({
        parent: box.current,
        doc: reindentJson(content),
        isDark,
        language,
        lineNumbers: true,
      });
      destroy = () => view.destroy();
    })();
    return () => {
      gone = true;
      destroy();
    };
  }, [content, isDark]);
  return <div ref={box} className="quor-editor h-full" />;
}

export default function RenderedPreview({
  content,
  filePath,
  isDark,
}: {
  content: string;
  filePath: string;
  isDark: boolean;
}) {
  const ext = extensionOf(filePath);
  let body;
  if (ext === 'md' || ext === 'markdown')
    body = (
      <Suspense fallback={null}>
        <MarkdownViewer content={content} isDark={isDark} />
      </Suspense>
    );
  else if (ext === 'json' || ext === 'jsonc') body = <JsonPreview content={content} isDark={isDark} />;
  else
    body = (
      <div className="p-6 text-sm text-[var(--muted-foreground)]">
        No rendered preview is available for this file type. Use Raw to edit the source, or Diff to review
        changes.
      </div>
    );
  return (
    <div data-testid="rendered-mode" className="h-full">
      {body}
    </div>
  );
}
