import { chatModels } from '../chat/chat-models';
import { useChatStore } from '../chat/chat-store';
import { fieldClass } from '../settings/controls';
import { Section } from './section';

export function DefaultModelSection() {
  const selected = useChatStore((s) => s.selectedModelId);
  return (
    <Section
      title="Default model"
      text="Used by new chat requests and mirrored in the chat panel model picker."
    >
      <select
        aria-label="Default model"
        className={`${fieldClass} w-full`}
        value={selected}
        onChange={(e) => useChatStore.getState().setSelectedModelId(e.target.value)}
      >
        {chatModels.map((m) => (
          <option key={m.id} value={m.id}>
            {m.label} — {m.provider}
          </option>
        ))}
      </select>
    </Section>
  );
}
