import { beforeEach, describe, expect, it } from 'vitest';
import { useCloseConfirmStore } from './close-confirm-store';

const store = () => useCloseConfirmStore.getState();

beforeEach(() => store().clear());

describe('close-confirm store', () => {
  it.each([
    ['duplicates and empty paths dropped, first kept', ['a', 'b', 'a', ''], ['a', 'b'], 'a'],
    ['nothing left', ['', ''], [], null],
  ])('%s', (_name, paths, pending, first) => {
    store().requestMany(paths);
    expect(store().pendingPaths).toEqual(pending);
    expect(store().pendingPath).toBe(first);
    expect(store().onProceed).toBeNull();
  });

  it('holds one request: a new one replaces it, clear empties it', () => {
    const proceed = () => {};
    store().requestMany(['a'], proceed);
    store().request('b');
    expect(store()).toMatchObject({ pendingPaths: ['b'], pendingPath: 'b', onProceed: null });
    store().request('c', proceed);
    expect(store().onProceed).toBe(proceed);
    store().clear();
    expect(store()).toMatchObject({ pendingPaths: [], pendingPath: null, onProceed: null });
  });
});
