// The user's choice of AI model, kept in local storage, and whether an
// Anthropic key is stored. The chat conversations join this store with the
// chat views.
import { create } from 'zustand';
import { createJSONStorage, persist } from 'zustand/middleware';
import { defaultChatModelId, findChatModel } from './chat-models';

export interface ChatState {
  selectedModelId: string;
  hasAnthropicKey: boolean;
  setSelectedModelId(id: string): void;
  setHasAnthropicKey(on: boolean): void;
}

export const useChatStore = create<ChatState>()(
  persist(
    (set) => ({
      selectedModelId: defaultChatModelId,
      hasAnthropicKey: false,
      setSelectedModelId(id) {
        if (findChatModel(id) !== undefined) return set({ selectedModelId: id });
        console.warn('[chat-store] unknown selectedModelId, falling back to default');
        set({ selectedModelId: defaultChatModelId });
      },
      setHasAnthropicKey: (on) => set({ hasAnthropicKey: on }),
    }),
    {
      name: 'chat-store',
      version: 4,
      storage: createJSONStorage(() => localStorage),
      partialize: (s) => ({ selectedModelId: s.selectedModelId }),
      migrate: (stored) => {
        const state = (stored ?? {}) as { selectedModelId?: unknown };
        const id = typeof state.selectedModelId === 'string' ? state.selectedModelId : '';
        return { ...state, selectedModelId: findChatModel(id) !== undefined ? id : defaultChatModelId };
      },
    },
  ),
);
