// A markdown tab: the file read once when shown and rendered.
import { useEffect, useState } from 'react';
import { commandBindings } from '../bridge';
import { useIsDark } from '../editor/use-is-dark';
import MarkdownViewer from './MarkdownViewer';
import { failureText } from '../notifications/failure-text';

type State =
  | { state: 'loading' }
  | { state: 'failed'; error: string; path: string }
  | { state: 'shown'; text: string; path: string };

export default function MarkdownTabView({ filePath }: { filePath: string }) {
  const [result, setView] = useState<State>({ state: 'loading' });
  // A result of another path is not this one's.
  const view: State = 'path' in result && result.path === filePath ? result : { state: 'loading' };
  const isDark = useIsDark();
  useEffect(() => {
    let current = true;
    commandBindings.readFile(filePath).then(
      (answer) => {
        if (!current) return;
        if (answer.status === 'ok') setView({ state: 'shown', text: answer.data, path: filePath });
        else setView({ state: 'failed', error: answer.error, path: filePath });
      },
      (e: unknown) => {
        if (current) setView({ state: 'failed', error: failureText(e), path: filePath });
      },
    );
    return () => {
      current = false;
    };
  }, [filePath]);
  const note = (text: string) => (
    <div className="flex h-full items-center justify-center text-sm text-[var(--muted-foreground)]">
      {text}
    </div>
  );
  if (view.state === 'loading') return note('Loading Markdown...');
  if (view.state === 'failed') return note('Failed to load Markdown: ' + view.error);
  if (view.text.trim() === '') return note('This Markdown file is empty.');
  return (
    <div className="h-full overflow-auto bg-[var(--background)]" data-testid="markdown-tab">
      <MarkdownViewer content={view.text} isDark={isDark} />
    </div>
  );
}
