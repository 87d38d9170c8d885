import { describe, expect, it } from 'vitest';
import { kMaxBatchBytes, kMaxBytesInFlight, OutputWriter } from './output-writer';

function harness() {
  const writes: Uint8Array[] = [];
  const parsed: (() => void)[] = [];
  const writer = new OutputWriter((data, done) => {
    writes.push(data);
    parsed.push(done);
  });
  const parseOne = () => parsed.shift()?.();
  return { writer, writes, parsed, parseOne };
}

const chunk = (size: number, value: number) => new Uint8Array(size).fill(value);

describe('OutputWriter', () => {
  it('writes at once, without waiting for earlier writes, while little is in flight', () => {
    const h = harness();
    for (let i = 0; i < 5; i++) h.writer.push(chunk(4096, i));
    expect(h.writes).toHaveLength(5);
    expect(h.writer.pendingBytes).toBe(0);
  });

  it('holds output beyond the in-flight bound and writes it in large joined batches, in order', () => {
    const h = harness();
    const size = 128 * 1024;
    const count = (kMaxBytesInFlight / size) * 3;
    for (let i = 0; i < count; i++) h.writer.push(chunk(size, i % 251));
    const direct = kMaxBytesInFlight / size;
    expect(h.writes).toHaveLength(direct);
    expect(h.writer.pendingBytes).toBe((count - direct) * size);
    while (h.parsed.length > 0) h.parseOne();
    expect(h.writer.pendingBytes).toBe(0);
    expect(h.writes.slice(direct).every((w) => w.length <= kMaxBatchBytes)).toBe(true);
    expect(h.writes.length).toBeLessThan(count);
    // Every byte in its place: chunk i holds the value i % 251.
    let at = 0;
    let misplaced = 0;
    for (const w of h.writes) for (const b of w) if (b !== Math.floor(at++ / size) % 251) misplaced++;
    expect([at, misplaced]).toEqual([count * size, 0]);
  });

  it('writes nothing after dispose', () => {
    const h = harness();
    h.writer.push(chunk(kMaxBytesInFlight, 1));
    h.writer.push(chunk(10, 2));
    h.writer.dispose();
    h.parseOne();
    h.writer.push(chunk(10, 3));
    expect(h.writes).toHaveLength(1);
  });
});
