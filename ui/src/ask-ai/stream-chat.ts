// One streamed answer over chat_stream: text pieces until Stop or Error;
// the abort signal cancels it natively.
import type { ChatRequestMessage, ChatStreamEvent } from '../bindings';
import { commandBindings, createChannel } from '../bridge';
import { failureText } from '../notifications/failure-text';

export interface StreamChatOptions {
  streamId: string;
  provider: string;
  model: string;
  system: string;
  messages: ChatRequestMessage[];
  signal: AbortSignal;
  onText(delta: string): void;
  onDone(reason: string): void;
  onError(message: string): void;
}

export async function streamChat(o: StreamChatOptions): Promise<void> {
  let ended = false;
  const channel = createChannel<ChatStreamEvent>((record) => {
    if (ended) return;
    if (record.type === 'Text') o.onText(record.data.delta);
    else if (record.type === 'Stop') {
      ended = true;
      o.onDone(record.data.reason);
    } else if (record.type === 'Error') {
      ended = true;
      o.onError(record.data.message);
    }
  });
  const cancel = () => {
    void commandBindings.cancelChatStream(o.streamId).catch(() => {});
  };
  if (o.signal.aborted) cancel();
  else o.signal.addEventListener('abort', cancel, { once: true });
  try {
    const result = await commandBindings.chatStream(
      o.streamId,
      o.provider,
      o.model,
      o.system,
      o.messages,
      [],
      channel,
    );
    if (result.status === 'error' && !ended) {
      ended = true;
      o.onError(result.error);
    }
  } catch (e) {
    if (!ended) {
      ended = true;
      o.onError(failureText(e));
    }
  } finally {
    o.signal.removeEventListener('abort', cancel);
  }
}
