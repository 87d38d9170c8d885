import { describe, expect, it, vi } from 'vitest';
import { createPosthogClient, type PosthogLike } from './posthog-client';

const config = { distinctId: 'id-1', enabled: true, host: 'https://ph.example', apiKey: 'phc_k' };

function fakePosthog() {
  const calls: unknown[][] = [];
  const p: PosthogLike = {
    init: (...a) => calls.push(['init', ...a]),
    capture: (...a) => calls.push(['capture', ...a]),
    opt_in_capturing: (...a) => calls.push(['opt_in', ...a]),
    opt_out_capturing: () => calls.push(['opt_out']),
  };
  return { p, calls };
}

describe('the posthog client', () => {
  it('starts with the configured host and id, nothing automatic, and no event of its own', async () => {
    const { p, calls } = fakePosthog();
    let loaded: (value: PosthogLike) => void = () => {};
    const load = vi.fn(() => new Promise<PosthogLike>((resolve) => (loaded = resolve)));
    const client = createPosthogClient(load);
    expect(load).not.toHaveBeenCalled(); // nothing loads before a start
    client.start(config);
    client.capture('app_opened', { is_authenticated: false }); // waits for the library
    loaded(p);
    await vi.waitFor(() => expect(calls).toHaveLength(3));
    expect(calls[0]).toEqual([
      'init',
      'phc_k',
      expect.objectContaining({
        api_host: 'https://ph.example',
        bootstrap: { distinctID: 'id-1' },
        autocapture: false,
        capture_pageview: false,
        capture_pageleave: false,
        disable_session_recording: true,
        persistence: 'localStorage',
        person_profiles: 'identified_only',
        disable_external_dependency_loading: true,
        advanced_disable_flags: true,
      }),
    ]);
    expect(calls.slice(1)).toEqual([
      ['opt_in', { captureEventName: false }],
      ['capture', 'app_opened', { is_authenticated: false }],
    ]);
    client.optOut();
    client.optIn();
    expect(calls.slice(3)).toEqual([['opt_out'], ['opt_in', { captureEventName: false }]]);
  });

  it('a library that fails to load drops what waited and stays quiet', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    const client = createPosthogClient(() => Promise.reject(new Error('offline')));
    client.start(config);
    client.capture('app_opened', {});
    await vi.waitFor(() => expect(warn).toHaveBeenCalled());
    expect(() => client.capture('app_opened', {})).not.toThrow();
  });
});
