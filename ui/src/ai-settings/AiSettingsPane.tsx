// The AI tab: keys and connections, the default model, MCP servers (when the
// build shows them), local completion and Terminal AI.
import { useState } from 'react';
import { MCP_SETTINGS_ENABLED } from '../app/build-flags';
import { AnthropicKeySection } from './AnthropicKeySection';
import { CodexSection } from './CodexSection';
import { DefaultModelSection } from './DefaultModelSection';
import { McpServersSection } from './McpServersSection';
import { ShellIntegrationSnippetDialog } from './ShellIntegrationSnippetDialog';
import { TerminalAiSection } from './TerminalAiSection';
import { TerminalCompletionSection } from './TerminalCompletionSection';

export function AiSettingsPane({ mcpEnabled = MCP_SETTINGS_ENABLED }: { mcpEnabled?: boolean }) {
  const [snippetOpen, setSnippetOpen] = useState(false);
  return (
    <div className="flex flex-col gap-3">
      <h3 className="text-base font-semibold">AI</h3>
      <AnthropicKeySection />
      <CodexSection />
      <DefaultModelSection />
      {mcpEnabled && <McpServersSection />}
      <TerminalCompletionSection />
      <TerminalAiSection onShowSnippet={() => setSnippetOpen(true)} />
      <ShellIntegrationSnippetDialog open={snippetOpen} onOpenChange={setSnippetOpen} />
    </div>
  );
}
