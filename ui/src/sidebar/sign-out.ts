// Signing out from the sidebar header. The account store has no sign-out of
// its own yet, so it is done here against that store.
import { commandBindings } from '../bridge';
import { signedOutAuthState, useAuthStore } from '../account/auth-store';
import { notify } from '../notifications/notify';

/** Ends the sign-in; a failure keeps the account signed in and tells the user. */
export async function signOut(): Promise<void> {
  const auth = useAuthStore.getState();
  auth.cancelScheduledRefresh();
  const answer = await commandBindings.signOut();
  if (answer.status === 'ok') {
    useAuthStore.setState({ authState: signedOutAuthState, lastError: null });
    console.info('[auth] signout');
  } else {
    useAuthStore.setState({ lastError: answer.error });
    notify('error', 'Sign out failed', answer.error);
  }
  console.info('[auth] signout-complete');
}
