// Markdown rendered read-only: GitHub-flavoured, raw HTML shown as its
// characters, links opened outside, and nothing fetched from off the machine.
import { Children, isValidElement, type ReactElement, type ReactNode } from 'react';
import Markdown, { type Components } from 'react-markdown';
import { CodeBlockView } from './CodeBlockView';
import { MermaidDiagram } from './MermaidDiagram';
import { documentComponents, documentPlugins } from './markdown-rules';
import './markdown.css';

const plugins = documentPlugins;

function languageOf(className: string | undefined): string | null {
  const m = /(?:^|\s)language-([A-Za-z0-9_-]+)/.exec(className ?? '');
  return m?.[1] !== undefined ? m[1].toLowerCase() : null;
}

const textOf = (children: ReactNode): string =>
  Children.toArray(children)
    .map((c) => (typeof c === 'string' || typeof c === 'number' ? String(c) : ''))
    .join('');

const dropTrailingNewline = (text: string) => (text.endsWith('\n') ? text.slice(0, -1) : text);

const shared = documentComponents;

function viewerComponents(isDark: boolean): Components {
  return {
    ...shared,
    pre: ({ children }) => {
      const only = Children.toArray(children)[0];
      if (isValidElement(only)) {
        const props = (only as ReactElement<{ className?: string; children?: ReactNode }>).props;
        if (languageOf(props.className) === 'mermaid')
          return <MermaidDiagram chart={dropTrailingNewline(textOf(props.children))} isDark={isDark} />;
      }
      return <pre>{children}</pre>;
    },
  };
}

function blockComponents(isDark: boolean): Components {
  return {
    ...shared,
    pre: ({ children }) => <>{children}</>,
    code: ({ className, children }) => {
      const language = languageOf(className);
      const text = textOf(children);
      if (language === null && !text.includes('\n')) return <code>{children}</code>;
      if (language === 'mermaid') return <MermaidDiagram chart={dropTrailingNewline(text)} isDark={isDark} />;
      return <CodeBlockView code={text} language={language} isDark={isDark} />;
    },
  };
}

/** The same rendering inside blocks, with highlighted code. */
export function BlockMarkdown({ markdown, isDark }: { markdown: string; isDark: boolean }) {
  return (
    <Markdown remarkPlugins={plugins} components={blockComponents(isDark)}>
      {markdown}
    </Markdown>
  );
}

export default function MarkdownViewer({ content, isDark }: { content: string; isDark: boolean }) {
  return (
    <article className="md-viewer mx-auto max-w-[56rem] px-6 py-4">
      <Markdown remarkPlugins={plugins} components={viewerComponents(isDark)}>
        {content}
      </Markdown>
    </article>
  );
}
