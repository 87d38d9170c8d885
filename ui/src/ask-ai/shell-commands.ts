// The shell commands an answer offers.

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
