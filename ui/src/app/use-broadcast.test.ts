import { renderHook } from '@testing-library/react';
import { expect, it, vi } from 'vitest';
import { installFakeBridge } from '../test/installFake';
import { useBroadcast } from './use-broadcast';

it('ends the listening on unmount, also when the registration resolves only afterwards', async () => {
  const bridge = installFakeBridge();
  const handler = vi.fn();
  const early = renderHook(() => useBroadcast('fs:changed', handler));
  early.unmount();
  await Promise.resolve();
  await Promise.resolve();
  expect(bridge.listenerCount('fs:changed')).toBe(0);

  const mounted = renderHook(() => useBroadcast('fs:changed', handler));
  await Promise.resolve();
  bridge.emit('fs:changed', ['/a']);
  expect(handler).toHaveBeenCalledWith(['/a']);
  mounted.unmount();
  expect(bridge.listenerCount('fs:changed')).toBe(0);
});

it('reports a failed registration', async () => {
  const bridge = installFakeBridge();
  vi.spyOn(bridge, 'listen').mockRejectedValue(new Error('no bridge'));
  const failed = vi.fn();
  renderHook(() => useBroadcast('oauth:callback', () => {}, failed));
  await vi.waitFor(() => expect(failed).toHaveBeenCalled());
});
