// The frame and the two message boxes of one AI tab section.
import { useState, type ReactNode } from 'react';
import { ErrorBox, SuccessBox } from '../settings/controls';

export function Section({
  title,
  text,
  badge,
  testId,
  children,
}: {
  title: string;
  text: ReactNode;
  badge?: ReactNode;
  testId?: string;
  children: ReactNode;
}) {
  return (
    <section data-testid={testId} className="rounded border border-[var(--border)] p-3">
      <div className="mb-1 flex items-center gap-2">
        <h4 className="flex-1 font-semibold">{title}</h4>
        {badge}
      </div>
      <p className="mb-3 text-xs text-[var(--muted-foreground)]">{text}</p>
      <div className="flex flex-col gap-2">{children}</div>
    </section>
  );
}

export interface Messages {
  error: string | null;
  success: string | null;
}

/** A section's error and success texts; every action starts by clearing them. */
export function useMessages() {
  const [messages, setMessages] = useState<Messages>({ error: null, success: null });
  return {
    messages,
    clear: () => setMessages({ error: null, success: null }),
    fail: (error: string) => setMessages({ error, success: null }),
    succeed: (success: string) => setMessages({ error: null, success }),
    clearError: () => setMessages((m) => ({ ...m, error: null })),
  };
}

export function MessageBoxes({ messages }: { messages: Messages }) {
  return (
    <>
      {messages.error !== null && <ErrorBox>{messages.error}</ErrorBox>}
      {messages.success !== null && <SuccessBox>{messages.success}</SuccessBox>}
    </>
  );
}
