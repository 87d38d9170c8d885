// The AI models the interface offers; the first row is the default.
export interface ChatModel {
  id: string;
  label: string;
  provider: 'anthropic' | 'openai' | 'codex';
}

export const chatModels: ChatModel[] = [
  { id: 'claude-opus-4-7', label: 'Claude Opus 4.7', provider: 'anthropic' },
  { id: 'claude-sonnet-4-6', label: 'Claude Sonnet 4.6', provider: 'anthropic' },
  { id: 'gpt-5', label: 'GPT-5', provider: 'openai' },
  { id: 'gpt-5.3-codex-spark', label: 'GPT-5.3 Codex Spark', provider: 'codex' },
  { id: 'gpt-5.4', label: 'GPT-5.4', provider: 'codex' },
  { id: 'gpt-5.4-mini', label: 'GPT-5.4 mini', provider: 'codex' },
  { id: 'gpt-5.5', label: 'GPT-5.5', provider: 'codex' },
];

export const defaultChatModelId = 'claude-opus-4-7';

export function findChatModel(id: string): ChatModel | undefined {
  return chatModels.find((m) => m.id === id);
}
