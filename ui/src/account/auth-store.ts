// The interface's view of the product account: the start-up check, the timed
// renewal of the access token and the sign-in redirects.
import { create } from 'zustand';
import { commandBindings, invoke, type AuthState, type ProviderConfig } from '../bridge';
import { notify } from '../notifications/notify';
import { failureText } from '../notifications/failure-text';
import { markStartStage } from '../app/start-stage';

const env = import.meta.env as Record<string, string | undefined>;

/**
 * The hosted identity service, from build configuration; empty unless the
 * build names it, in which case the native side answers that sign-in is not
 * configured. The redirect URI is replaced by the loopback server's own.
 */
export const authProviderConfig: ProviderConfig = {
  name: 'workos',
  authorize_url: env.VITE_QUORVANE_AUTH_AUTHORIZE_URL ?? '',
  token_url: env.VITE_QUORVANE_AUTH_TOKEN_URL ?? '',
  client_id: env.VITE_QUORVANE_AUTH_CLIENT_ID ?? '',
  redirect_uri: 'http://127.0.0.1:45777/auth/callback',
};

export const signedOutAuthState: AuthState = {
  user_id: null,
  email: null,
  is_authenticated: false,
  provider: null,
  token_expiry: null,
};

/** A token this close to its expiry, in seconds, is renewed. */
export const kRenewBeforeExpirySeconds = 60;
/** The longest delay a timer holds; longer waits are chained. */
export const kMaxTimerDelayMs = 2_147_483_647;

export interface AuthStoreState {
  authState: AuthState;
  status: 'loading' | 'ready';
  lastError: string | null;
  hydrate(): Promise<void>;
  signIn(): Promise<void>;
  handleCallback(url: string): Promise<void>;
  scheduleRefresh(): void;
  cancelScheduledRefresh(): void;
  signOut(): Promise<void>;
}

export function authErrorText(e: unknown): string {
  return failureText(e, 'Unknown authentication error');
}

function expiresSoon(state: AuthState, nowMs: number = Date.now()): boolean {
  return (
    state.token_expiry === null || state.token_expiry <= Math.floor(nowMs / 1000) + kRenewBeforeExpirySeconds
  );
}

let renewalTimer: ReturnType<typeof setTimeout> | null = null;

export const useAuthStore = create<AuthStoreState>()((set, get) => ({
  authState: signedOutAuthState,
  status: 'loading',
  lastError: null,

  async hydrate() {
    console.info('[auth] hydrate-start');
    let answer;
    try {
      answer = await commandBindings.getAuthState();
    } catch (e) {
      answer = { status: 'error' as const, error: authErrorText(e) };
    }
    markStartStage('account-state-answered');
    if (answer.status === 'error') {
      set({ authState: signedOutAuthState, status: 'ready', lastError: answer.error });
      console.info('[auth] hydrate-fail');
      notify('error', 'Failed to load auth state', answer.error);
      return;
    }
    const state = answer.data;
    if (state.is_authenticated && expiresSoon(state)) {
      console.info('[auth] hydrate-refresh-start');
      const renewed = await commandBindings.refreshAccessToken().catch((e: unknown) => ({
        status: 'error' as const,
        error: authErrorText(e),
      }));
      if (renewed.status === 'ok') {
        set({ authState: renewed.data, status: 'ready', lastError: null });
        console.info('[auth] hydrate-refresh-ok');
        get().scheduleRefresh();
      } else {
        console.info('[auth] hydrate-refresh-fail');
        set({ authState: signedOutAuthState, status: 'ready', lastError: null });
        console.info('[auth] hydrate-fail — cleared auth after refresh failure');
      }
      return;
    }
    set({ authState: state, status: 'ready', lastError: null });
    console.info('[auth] hydrate-ok');
    if (state.is_authenticated) get().scheduleRefresh();
  },

  async signIn() {
    console.info('[auth] signin-start');
    const answer = await commandBindings.startOauth(authProviderConfig).catch((e: unknown) => ({
      status: 'error' as const,
      error: authErrorText(e),
    }));
    if (answer.status === 'error') {
      set({ lastError: answer.error });
      notify('error', 'Sign in failed', answer.error);
      return;
    }
    set({ lastError: null });
    try {
      await invoke('plugin:opener|open_url', { url: answer.data });
    } catch (e) {
      const text = authErrorText(e);
      set({ lastError: text });
      notify('error', 'Sign in failed', text);
    }
  },

  async signOut() {
    get().cancelScheduledRefresh();
    const answer = await commandBindings.signOut().catch((e: unknown) => ({
      status: 'error' as const,
      error: authErrorText(e),
    }));
    if (answer.status === 'ok') {
      set({ authState: signedOutAuthState, lastError: null });
      console.info('[auth] signout');
    } else {
      set({ lastError: answer.error });
      notify('error', 'Sign out failed', answer.error);
    }
  },

  async handleCallback(url) {
    console.info('[auth] callback-received');
    const answer = await commandBindings.handleOauthCallback(url).catch((e: unknown) => ({
      status: 'error' as const,
      error: authErrorText(e),
    }));
    if (answer.status === 'ok') {
      set({ authState: answer.data, status: 'ready', lastError: null });
      console.info('[auth] callback-ok');
      get().scheduleRefresh();
      return;
    }
    if (
      answer.error.includes('Invalid or expired state parameter') ||
      answer.error.includes('Provider configuration missing')
    ) {
      console.info('[auth] callback-duplicate — state already consumed, ignoring');
      return;
    }
    set({ lastError: answer.error });
    console.info('[auth] callback-fail');
    notify('error', 'Authentication callback failed', answer.error);
  },

  scheduleRefresh() {
    get().cancelScheduledRefresh();
    const expiry = get().authState.token_expiry;
    if (expiry === null) return;
    const delay = expiry * 1000 - Date.now() - kRenewBeforeExpirySeconds * 1000;
    const immediate = delay <= 0;
    console.info(
      immediate
        ? '[auth] scheduler-scheduled (immediate)'
        : `[auth] scheduler-scheduled (${Math.floor(delay)}ms)`,
    );
    if (delay > kMaxTimerDelayMs) {
      // Past what a timer holds it would fire at once; wait in steps instead.
      renewalTimer = setTimeout(() => {
        renewalTimer = null;
        get().scheduleRefresh();
      }, kMaxTimerDelayMs);
      return;
    }
    renewalTimer = setTimeout(
      async () => {
        renewalTimer = null;
        console.info(immediate ? '[auth] scheduler-fired (immediate)' : '[auth] scheduler-fired');
        const renewed = await commandBindings.refreshAccessToken().catch((e: unknown) => ({
          status: 'error' as const,
          error: authErrorText(e),
        }));
        if (renewed.status === 'ok') {
          set({ authState: renewed.data, lastError: null });
          console.info('[auth] scheduler-refresh-ok');
          get().scheduleRefresh();
        } else {
          set({ authState: signedOutAuthState, status: 'ready', lastError: renewed.error });
          console.info('[auth] scheduler-refresh-fail — clearing auth');
        }
      },
      immediate ? 0 : delay,
    );
  },

  cancelScheduledRefresh() {
    if (renewalTimer === null) return;
    clearTimeout(renewalTimer);
    renewalTimer = null;
    console.info('[auth] scheduler-cancelled');
  },
}));
