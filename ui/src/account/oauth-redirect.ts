// Routes a browser sign-in redirect: Codex connections to their own command,
// everything else to the account store.
import { commandBindings } from '../bridge';
import { notify } from '../notifications/notify';
import { useSettingsStore } from '../settings/settings-store';
import { authErrorText, useAuthStore } from './auth-store';

export async function routeOAuthRedirect(payload: unknown): Promise<void> {
  if (typeof payload !== 'string' || !payload.includes('/auth/callback')) return;
  let params: URLSearchParams;
  try {
    params = new URL(payload).searchParams;
  } catch {
    return;
  }
  const code = params.get('code');
  const state = params.get('state');
  if (code !== null && state !== null && state.startsWith('codex_')) {
    const answer = await commandBindings.completeCodexOauth(state, code).catch((e: unknown) => ({
      status: 'error' as const,
      error: authErrorText(e),
    }));
    if (answer.status === 'ok') {
      console.info('[codex] oauth callback completed');
      notify('success', 'Codex connected', 'Your Codex subscription is connected.');
      window.dispatchEvent(new Event('codex-oauth:completed'));
      void useSettingsStore.getState().refreshTerminalAiKeyStatus();
    } else {
      console.warn('[codex] oauth callback failed', answer.error);
      notify('error', 'Codex connection failed', answer.error);
    }
    return;
  }
  console.info('[auth] callback received');
  await useAuthStore.getState().handleCallback(payload);
}
