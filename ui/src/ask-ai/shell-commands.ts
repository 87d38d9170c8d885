// Commands offered from an answer, and the one check every model text passes
// before it reaches a shell.

const shellTags = new Set([
  '',
  'sh',
  'bash',
  'zsh',
  'shell',
  'console',
  'powershell',
  'pwsh',
  'ps1',
  'cmd',
  'bat',
]);

/** The one-line bodies of shell-tagged or untagged fenced blocks, in order, duplicates kept. */
export function extractShellCommands(markdown: string): string[] {
  const commands: string[] = [];
  for (const match of markdown.matchAll(/```([^\n`]*)\n([\s\S]*?)```/g)) {
    if (!shellTags.has(match[1]!.trim().toLowerCase())) continue;
    const lines = match[2]!
      .split('\n')
      .map((l) => l.trim())
      .filter((l) => l !== '');
    if (lines.length === 1) commands.push(lines[0]!);
  }
  return commands;
}

/**
 * The text as it may be typed into a shell, or null when it holds a control
 * character (C0, DEL or C1): a carriage return or an escape sequence would
 * run or edit the line without the user seeing it. A tab becomes a blank so
 * it cannot trigger completion.
 */
// eslint-disable-next-line no-control-regex
const control = /[\u0000-\u001f\u007f-\u009f]/;

export function shellSafeText(text: string): string | null {
  const spaced = text.replace(/\t/g, ' ');
  return control.test(spaced) ? null : spaced;
}

/** The text with each control character shown as U+FFFD, for display only. */
export function showControls(text: string): string {
  return text.replace(new RegExp(control.source, 'g'), '\ufffd');
}
