import { describe, expect, it } from 'vitest';
import { latestRequest } from './latest-request';

/** A request whose answer the test releases when it wants. */
function deferred<T>() {
  let resolve!: (value: T) => void;
  const promise = new Promise<T>((r) => (resolve = r));
  return { promise, resolve };
}

/** Starts one refresh per entry of `keys`, answers them in `answerOrder`, and returns what was applied. */
async function race(keys: string[], answerOrder: number[], dropAfterStart?: string | null) {
  const latest = latestRequest<string>();
  const applied: string[] = [];
  const answers = keys.map(() => deferred<string>());
  const runs = keys.map(async (key, i) => {
    const isLatest = latest.begin(key);
    const value = await answers[i]!.promise;
    if (isLatest()) applied.push(value);
  });
  if (dropAfterStart !== undefined) latest.drop(dropAfterStart ?? undefined);
  for (const i of answerOrder) {
    answers[i]!.resolve(`${keys[i]}#${i}`);
    await Promise.resolve();
  }
  await Promise.all(runs);
  return applied;
}

describe('latestRequest', () => {
  it.each([
    { name: 'in order: only the newest lands', keys: ['a', 'a'], order: [0, 1], want: ['a#1'] },
    { name: 'an older answer coming last is dropped', keys: ['a', 'a'], order: [1, 0], want: ['a#1'] },
    {
      name: 'three overlapping, the middle one last',
      keys: ['a', 'a', 'a'],
      order: [2, 0, 1],
      want: ['a#2'],
    },
    {
      name: 'keys are independent',
      keys: ['a', 'b', 'a'],
      order: [2, 1, 0],
      want: ['a#2', 'b#1'],
    },
  ])('$name', async ({ keys, order, want }) => {
    expect(await race(keys, order)).toEqual(want);
  });

  it.each([
    { name: 'dropping one key leaves the others', drop: 'a', want: ['b#1'] },
    { name: 'dropping every key leaves none', drop: null, want: [] },
  ])('$name', async ({ drop, want }) => {
    expect(await race(['a', 'b'], [1, 0], drop)).toEqual(want);
  });

  it('a request begun after a drop lands', async () => {
    const latest = latestRequest();
    const before = latest.begin();
    latest.drop();
    const after = latest.begin();
    expect([before(), after()]).toEqual([false, true]);
  });
});
