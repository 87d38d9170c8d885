// The AI tab's rules, apart from its screens: the key checks, which model
// goes with a provider, the Codex badge and the MCP form's text fields.
import type { CodexOAuthStatus, McpServerConfigInput } from '../bridge';
import { chatModels } from '../chat/chat-models';
import type { TerminalAiProvider } from '../settings/settings-store';

export const kMaxKeyBytes = 10240;

/** Why a typed Anthropic key cannot be stored, checked in this order; null when it can. */
export function keyProblem(key: string): string | null {
  if (key === '') return 'Enter an API key before saving.';
  if (new TextEncoder().encode(key).length > kMaxKeyBytes) return 'API key is too large.';
  if (/[\r\n]/.test(key)) return 'API key cannot contain line breaks.';
  // eslint-disable-next-line no-control-regex
  if (/[^\x00-\x7f]/.test(key)) return 'API key must contain ASCII characters only.';
  return null;
}

export const codexModels = () => chatModels.filter((m) => m.provider === 'codex');
export const kCodexFallbackModel = 'gpt-5.3-codex-spark';
export const anthropicTerminalModels = [
  { id: 'claude-sonnet-4-6', label: 'Claude Sonnet 4.6' },
  { id: 'claude-opus-4-1', label: 'Claude Opus 4.1' },
];

/** The model a provider change brings with it, or null when the model stays. */
export function modelForProvider(provider: TerminalAiProvider, modelBefore: string): string | null {
  if (provider === 'codex') return codexModels()[0]?.id ?? kCodexFallbackModel;
  if (provider === 'anthropic' && codexModels().some((m) => m.id === modelBefore)) return 'claude-sonnet-4-6';
  return null;
}

export type CodexBadge = 'connected ✓' | 'refreshable' | 'not connected';

export function codexBadge(s: Pick<CodexOAuthStatus, 'connected' | 'expired' | 'can_refresh'>): CodexBadge {
  if (s.connected && !s.expired) return 'connected ✓';
  if (s.expired && s.can_refresh) return 'refreshable';
  return 'not connected';
}

/** The arguments of the space-separated field. */
export function argsFromText(text: string): string[] {
  return text
    .split(' ')
    .map((a) => a.trim())
    .filter((a) => a !== '');
}

/** The variables of the KEY=value lines: split at the first "=", blank keys dropped. */
export function envFromText(text: string): Record<string, string> {
  const env: Record<string, string> = {};
  for (const line of text.split('\n')) {
    const at = line.indexOf('=');
    const key = (at < 0 ? line : line.slice(0, at)).trim();
    if (key === '') continue;
    env[key] = at < 0 ? '' : line.slice(at + 1).trim();
  }
  return env;
}

export function envToText(env: Record<string, string | undefined>): string {
  return Object.entries(env)
    .map(([k, v]) => `${k}=${v ?? ''}`)
    .join('\n');
}

export function freshMcpForm(now = Date.now()): McpServerConfigInput {
  return { id: `mcp_${now.toString(36)}`, name: '', command: '', args: [], env: {}, enabled: true };
}
