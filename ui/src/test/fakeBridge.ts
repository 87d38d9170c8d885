// A scripted stand-in for the shell's bridge: tests say what each command
// answers, push channel messages and emit events, and read back the calls
// the interface made.
import type { Bridge, BridgeChannel, BridgeEvent } from '../bridge';

export type Answer = (args: Record<string, unknown>) => unknown;

export interface Call {
  command: string;
  args: Record<string, unknown>;
}

/** Thrown by an answer to make the command fail with `error` as its text. */
export class CommandError {
  constructor(readonly error: string) {}
}

export class FakeChannel<T> implements BridgeChannel<T> {
  onmessage: (message: T) => void;

  constructor(
    readonly id: number,
    onmessage?: (message: T) => void,
  ) {
    this.onmessage = onmessage ?? (() => {});
  }

  toJSON(): { __channel: number } {
    return { __channel: this.id };
  }

  /** Hands the message over as the shell's bridge does: in order, once. */
  send(message: T): void {
    this.onmessage(message);
  }
}

export class FakeBridge implements Bridge {
  readonly calls: Call[] = [];
  readonly channels: FakeChannel<unknown>[] = [];
  private readonly answers = new Map<string, Answer>();
  private readonly listeners = new Map<string, Map<number, (event: BridgeEvent<unknown>) => void>>();
  private nextListener = 1;

  readonly Channel: Bridge['Channel'];

  constructor() {
    const channels = this.channels;
    this.Channel = class<T> extends FakeChannel<T> {
      constructor(onmessage?: (message: T) => void) {
        super(channels.length + 1, onmessage);
        channels.push(this as FakeChannel<unknown>);
      }
    } as Bridge['Channel'];
  }

  /** Answers `command` with `answer(args)`; a thrown CommandError fails it, a promise is awaited. */
  on(command: string, answer: Answer): this {
    this.answers.set(command, answer);
    return this;
  }

  /** Answers `command` with a fixed value. */
  answer(command: string, value: unknown): this {
    return this.on(command, () => value);
  }

  /** Makes `command` fail with the error text. */
  fail(command: string, error: string): this {
    return this.on(command, () => {
      throw new CommandError(error);
    });
  }

  async invoke(command: string, args: Record<string, unknown>): Promise<unknown> {
    this.calls.push({ command, args });
    const answer = this.answers.get(command);
    if (answer === undefined) throw `command ${command} is not available yet`;
    try {
      return await answer(args);
    } catch (e) {
      if (e instanceof CommandError) throw e.error;
      throw e;
    }
  }

  listen<T>(event: string, handler: (event: BridgeEvent<T>) => void): Promise<() => void> {
    const id = this.nextListener++;
    let set = this.listeners.get(event);
    if (set === undefined) {
      set = new Map();
      this.listeners.set(event, set);
    }
    set.set(id, handler as (event: BridgeEvent<unknown>) => void);
    return Promise.resolve(() => {
      this.listeners.get(event)?.delete(id);
    });
  }

  emit(event: string, payload: unknown = null): void {
    for (const [id, handler] of [...(this.listeners.get(event) ?? [])]) handler({ event, id, payload });
  }

  listenerCount(event: string): number {
    return this.listeners.get(event)?.size ?? 0;
  }

  /** The calls of one command, in the order made. */
  callsOf(command: string): Record<string, unknown>[] {
    return this.calls.filter((c) => c.command === command).map((c) => c.args);
  }

  /** The channel passed under `onEvent` in the latest call of `command`. */
  channelOf<T>(command: string): FakeChannel<T> {
    const args = this.callsOf(command).at(-1);
    const ref = args?.onEvent as { __channel?: number } | undefined;
    const channel = this.channels.find((c) => c === ref || c.id === ref?.__channel);
    if (channel === undefined) throw new Error(`no channel was passed to ${command}`);
    return channel as FakeChannel<T>;
  }
}
