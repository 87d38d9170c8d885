import { beforeEach, describe, expect, it, vi } from 'vitest';
import { useNotificationsStore } from '../notifications/notifications-store';
import { installFakeBridge } from '../test/installFake';
import type { FakeBridge } from '../test/fakeBridge';
import { authProviderConfig, kMaxTimerDelayMs, signedOutAuthState, useAuthStore } from './auth-store';
import { routeOAuthRedirect } from './oauth-redirect';

let bridge: FakeBridge;
beforeEach(() => {
  vi.spyOn(console, 'info').mockImplementation(() => {});
  vi.spyOn(console, 'warn').mockImplementation(() => {});
  bridge = installFakeBridge().answer('get_provider_key_status', false);
  useAuthStore.setState({ authState: signedOutAuthState, status: 'loading', lastError: null });
  useNotificationsStore.getState().clear();
});

const signedIn = (expiry: number | null) => ({
  ...signedOutAuthState,
  user_id: 'u',
  is_authenticated: true,
  token_expiry: expiry,
});

describe('the start-up check', () => {
  it('ends "ready" and signed out when the command fails, with a notification', async () => {
    bridge.fail('get_auth_state', 'keyring locked');
    await useAuthStore.getState().hydrate();
    expect(useAuthStore.getState()).toMatchObject({ status: 'ready', lastError: 'keyring locked' });
    expect(useNotificationsStore.getState().notifications[0]).toMatchObject({
      title: 'Failed to load auth state',
    });
  });

  it('renews a token about to expire before leaving "loading"; a failed renewal signs out silently', async () => {
    bridge
      .answer('get_auth_state', signedIn(Math.floor(Date.now() / 1000) + 30))
      .fail('refresh_access_token', 'expired');
    await useAuthStore.getState().hydrate();
    expect(bridge.callsOf('refresh_access_token')).toHaveLength(1);
    expect(useAuthStore.getState()).toMatchObject({
      status: 'ready',
      authState: signedOutAuthState,
      lastError: null,
    });
    expect(useNotificationsStore.getState().notifications).toEqual([]);
  });

  it('arms the renewal one minute before expiry, and unmounting cancels it', async () => {
    vi.useFakeTimers();
    try {
      bridge.answer('get_auth_state', signedIn(Math.floor(Date.now() / 1000) + 600));
      bridge.answer('refresh_access_token', signedIn(null));
      await useAuthStore.getState().hydrate();
      await vi.advanceTimersByTimeAsync(530_000);
      expect(bridge.callsOf('refresh_access_token')).toHaveLength(0);
      await vi.advanceTimersByTimeAsync(15_000);
      expect(bridge.callsOf('refresh_access_token')).toHaveLength(1);
      useAuthStore.getState().cancelScheduledRefresh();
    } finally {
      vi.useRealTimers();
    }
  });
});

describe('the renewal timer', () => {
  it('chains a wait longer than a timer holds instead of firing at once', async () => {
    vi.useFakeTimers();
    try {
      const far = Math.floor(Date.now() / 1000) + 40 * 24 * 3600; // 40 days: past 2^31 ms
      useAuthStore.setState({ authState: signedIn(far) });
      bridge.answer('refresh_access_token', signedIn(null));
      useAuthStore.getState().scheduleRefresh();
      await vi.advanceTimersByTimeAsync(kMaxTimerDelayMs + 1000);
      expect(bridge.callsOf('refresh_access_token')).toHaveLength(0);
      await vi.advanceTimersByTimeAsync(40 * 24 * 3600 * 1000 - kMaxTimerDelayMs - 63_000);
      expect(bridge.callsOf('refresh_access_token')).toHaveLength(0);
      await vi.advanceTimersByTimeAsync(4000);
      expect(bridge.callsOf('refresh_access_token')).toHaveLength(1);
    } finally {
      useAuthStore.getState().cancelScheduledRefresh();
      vi.useRealTimers();
    }
  });

  it('an expiry already past renews at once; a failed renewal signs out and keeps the text', async () => {
    vi.useFakeTimers();
    try {
      useAuthStore.setState({ authState: signedIn(Math.floor(Date.now() / 1000) - 5), status: 'ready' });
      bridge.fail('refresh_access_token', 'refresh token revoked');
      useAuthStore.getState().scheduleRefresh();
      await vi.advanceTimersByTimeAsync(0);
      expect(useAuthStore.getState()).toMatchObject({
        authState: signedOutAuthState,
        lastError: 'refresh token revoked',
      });
      expect(useNotificationsStore.getState().notifications).toEqual([]);
    } finally {
      vi.useRealTimers();
    }
  });
});

describe('signing in and out', () => {
  it('starts the flow with the configured provider and opens the returned address', async () => {
    bridge
      .answer('start_oauth', 'https://id.example/authorize?state=s')
      .answer('plugin:opener|open_url', null);
    useAuthStore.setState({ lastError: 'old' });
    await useAuthStore.getState().signIn();
    expect(bridge.callsOf('start_oauth')).toEqual([{ providerConfig: authProviderConfig }]);
    expect(bridge.callsOf('plugin:opener|open_url')).toEqual([
      { url: 'https://id.example/authorize?state=s' },
    ]);
    expect(useAuthStore.getState().lastError).toBeNull();
  });

  it('a refused start keeps the text for the sign-in screen and notifies', async () => {
    bridge.fail('start_oauth', 'Sign-in is not configured: x');
    await useAuthStore.getState().signIn();
    expect(useAuthStore.getState().lastError).toBe('Sign-in is not configured: x');
    expect(useNotificationsStore.getState().notifications[0]).toMatchObject({ title: 'Sign in failed' });
    expect(bridge.callsOf('plugin:opener|open_url')).toEqual([]);
  });

  it('a failed sign-out stays signed in and says so', async () => {
    useAuthStore.setState({ authState: signedIn(null) });
    bridge.fail('sign_out', 'SQLite error');
    await useAuthStore.getState().signOut();
    expect(useAuthStore.getState()).toMatchObject({ lastError: 'SQLite error' });
    expect(useAuthStore.getState().authState.is_authenticated).toBe(true);
    expect(useNotificationsStore.getState().notifications[0]).toMatchObject({ title: 'Sign out failed' });
  });
});

describe('sign-in redirects', () => {
  it('ignores payloads that are not callbacks', async () => {
    await routeOAuthRedirect(42);
    await routeOAuthRedirect('http://127.0.0.1:1/other?code=c');
    expect(bridge.calls).toEqual([]);
  });

  it('sends Codex redirects with a code to the Codex connection only', async () => {
    bridge.answer('complete_codex_oauth', { connected: true });
    await routeOAuthRedirect('http://127.0.0.1:1455/auth/callback?code=c1&state=codex_s1');
    expect(bridge.callsOf('complete_codex_oauth')).toEqual([{ stateParam: 'codex_s1', code: 'c1' }]);
    expect(bridge.callsOf('handle_oauth_callback')).toEqual([]);
    expect(useNotificationsStore.getState().notifications[0]).toMatchObject({
      level: 'success',
      title: 'Codex connected',
    });
  });

  it('a Codex state without a code goes to the account and fails with a notification', async () => {
    bridge.fail('handle_oauth_callback', 'Missing code');
    await routeOAuthRedirect('http://127.0.0.1:1/auth/callback?state=codex_s1');
    expect(bridge.callsOf('handle_oauth_callback')).toHaveLength(1);
    expect(useNotificationsStore.getState().notifications[0]).toMatchObject({
      title: 'Authentication callback failed',
    });
  });

  it('a redirect delivered twice signs in once and shows no error', async () => {
    let used = false;
    bridge.on('handle_oauth_callback', () => {
      if (used) throw 'Invalid or expired state parameter';
      used = true;
      return signedIn(null);
    });
    const url = 'http://127.0.0.1:1/auth/callback?code=c&state=s';
    await routeOAuthRedirect(url);
    await routeOAuthRedirect(url);
    expect(useAuthStore.getState().authState.is_authenticated).toBe(true);
    expect(useNotificationsStore.getState().notifications).toEqual([]);
  });
});
