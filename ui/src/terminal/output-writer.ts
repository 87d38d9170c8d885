// Hands a session's output to the terminal as bytes, in large writes that
// do not wait for one another. Only a bounded amount is inside the
// terminal's own write buffer at a time (it throws data away past 50 MB);
// the rest waits here, joined into large batches.

/** Bytes handed to the terminal but not yet parsed: about 60 ms of parsing. */
export const kMaxBytesInFlight = 2 * 1024 * 1024;
/** Queued output is joined into writes of at most this size. */
export const kMaxBatchBytes = 1024 * 1024;

export type WriteBytes = (data: Uint8Array, parsed: () => void) => void;

export class OutputWriter {
  private readonly queue: Uint8Array[] = [];
  private queuedBytes = 0;
  private inFlight = 0;
  private disposed = false;

  constructor(private readonly write: WriteBytes) {}

  /** Queues `bytes`, which are not copied: the caller must not change them. */
  push(bytes: Uint8Array): void {
    if (this.disposed || bytes.length === 0) return;
    if (this.queue.length === 0 && this.inFlight < kMaxBytesInFlight) {
      this.send(bytes);
      return;
    }
    this.queue.push(bytes);
    this.queuedBytes += bytes.length;
  }

  /** Output not yet handed to the terminal, in bytes. */
  get pendingBytes(): number {
    return this.queuedBytes;
  }

  /** Drops queued output and ignores what comes later. */
  dispose(): void {
    this.disposed = true;
    this.queue.length = 0;
    this.queuedBytes = 0;
  }

  private send(bytes: Uint8Array): void {
    this.inFlight += bytes.length;
    this.write(bytes, () => {
      this.inFlight -= bytes.length;
      this.drain();
    });
  }

  private drain(): void {
    while (!this.disposed && this.queue.length > 0 && this.inFlight < kMaxBytesInFlight) {
      const first = this.queue[0] as Uint8Array;
      if (this.queue.length === 1 || first.length >= kMaxBatchBytes) {
        this.queue.shift();
        this.queuedBytes -= first.length;
        this.send(first);
        continue;
      }
      let size = 0;
      let count = 0;
      while (count < this.queue.length) {
        const next = (this.queue[count] as Uint8Array).length;
        if (count > 0 && size + next > kMaxBatchBytes) break;
        size += next;
        count++;
      }
      const batch = new Uint8Array(size);
      let at = 0;
      for (const chunk of this.queue.splice(0, count)) {
        batch.set(chunk, at);
        at += chunk.length;
      }
      this.queuedBytes -= size;
      this.send(batch);
    }
  }
}
