// The snippets that add shell integration to shells started outside the
// program, read from the program's resources. The user's own shell comes
// first and is chosen when the dialog first opens.
import { useEffect, useState } from 'react';
import { commandBindings, invoke } from '../bridge';
import { ModalDialog } from '../dialog/ModalDialog';
import { buttonClass } from '../settings/controls';
import { lastPathSegment } from '../app/path-name';
import { failureText } from '../notifications/failure-text';

export const snippetChoices = [
  { id: 'bash', label: 'bash (~/.bashrc)', file: 'bash.sh' },
  { id: 'zsh', label: 'zsh (~/.zshrc)', file: 'zsh.sh' },
  { id: 'powershell', label: 'PowerShell ($PROFILE)', file: 'powershell.ps1' },
] as const;

export type SnippetId = (typeof snippetChoices)[number]['id'];

/** The snippet choices with the user's shell first. */
export function orderedChoices(shell: string | null) {
  const name = lastPathSegment(shell ?? '');
  const own = snippetChoices.find((c) => c.id === name);
  return own === undefined ? [...snippetChoices] : [own, ...snippetChoices.filter((c) => c !== own)];
}

/** The resource folder's kind in the path plugin's numbering. */
const kResourceFolder = 11;

async function readSnippet(file: string): Promise<string> {
  const path = await invoke<string>('plugin:path|resolve_directory', {
    directory: kResourceFolder,
    path: `shell-integration/${file}`,
  });
  return invoke<string>('plugin:fs|read_text_file', { path });
}

export interface ShellIntegrationSnippetDialogProps {
  open: boolean;
  onOpenChange(open: boolean): void;
}

export function ShellIntegrationSnippetDialog({ open, onOpenChange }: ShellIntegrationSnippetDialogProps) {
  const [shell, setShell] = useState<string | null>(null);
  const [choice, setChoice] = useState<SnippetId | null>(null);
  const [text, setText] = useState('');

  useEffect(() => {
    let live = true;
    commandBindings.detectShell().then(
      (answer) => live && setShell(answer.status === 'ok' ? answer.data : ''),
      () => live && setShell(''),
    );
    return () => {
      live = false;
    };
  }, []);

  const choices = orderedChoices(shell);
  const chosen = choice ?? choices[0]!.id;
  const file = snippetChoices.find((c) => c.id === chosen)!.file;

  useEffect(() => {
    if (!open) return;
    let live = true;
    readSnippet(file).then(
      (t) => live && setText(t),
      (e: unknown) => live && setText(`# Failed to load snippet: ${failureText(e)}`),
    );
    return () => {
      live = false;
    };
  }, [open, file]);

  return (
    <ModalDialog
      open={open}
      onClose={() => onOpenChange(false)}
      labelledBy="snippet-title"
      className="w-[520px] max-w-[95vw]"
      panelProps={{ 'data-testid': 'shell-integration-modal' }}
    >
      <h2 id="snippet-title" className="text-base font-semibold">
        Enable shell integration
      </h2>
      <p className="mt-1 mb-3 text-xs text-[var(--muted-foreground)]">
        Paste the snippet for your shell into the indicated file, then restart the terminal.
      </p>
      <div className="mb-2 flex gap-1">
        {choices.map((c) => (
          <button
            key={c.id}
            type="button"
            data-testid={`shell-integration-tab-${c.id}`}
            aria-pressed={chosen === c.id}
            onClick={() => setChoice(c.id)}
            className={`rounded border px-2 py-1 text-xs ${chosen === c.id ? 'border-[var(--ring)] bg-[var(--accent)]' : 'border-[var(--border)] hover:bg-[var(--accent)]'}`}
          >
            {c.label}
          </button>
        ))}
      </div>
      <pre
        data-testid="shell-integration-snippet"
        className="max-h-64 overflow-auto rounded bg-[var(--muted)] p-2 font-mono text-xs whitespace-pre"
      >
        {text}
      </pre>
      <div className="mt-3 flex justify-end gap-2">
        <button
          type="button"
          data-testid="shell-integration-copy"
          className={buttonClass}
          onClick={() => void navigator.clipboard?.writeText(text).catch(() => undefined)}
        >
          Copy
        </button>
        <button type="button" className={buttonClass} onClick={() => onOpenChange(false)}>
          Close
        </button>
      </div>
    </ModalDialog>
  );
}
