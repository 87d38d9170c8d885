// A read-only, highlighted code block.
import { useEffect, useRef } from 'react';
import { languageForName } from '../editor/modes';

export function CodeBlockView({
  code,
  language,
  isDark,
}: {
  code: string;
  language: string | null;
  isDark: boolean;
}) {
  const box = useRef<HTMLDivElement | null>(null);
  useEffect(() => {
    let gone = false;
    let destroy = () => {};
    void (async () => {
      const setup = await import('../editor/codemirror-setup');
      const lang = await setup.loadLanguage(languageForName(language));
      if (gone || box.current === null) return;
      const view = setup.createReadOnlyView({
        parent: box.current,
        doc: code.endsWith('\n') ? code.slice(0, -1) : code,
        isDark,
        language: lang,
      });
      destroy = () => view.destroy();
    })();
    return () => {
      gone = true;
      destroy();
    };
  }, [code, language, isDark]);
  return (
    <div
      ref={box}
      data-testid="code-block-view"
      data-language={language ?? ''}
      className="quor-code-block my-2 overflow-x-auto rounded border border-[var(--border)] text-[13px]"
    />
  );
}
