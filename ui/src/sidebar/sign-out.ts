// Signing out from the sidebar header, through the account store.
import { useAuthStore } from '../account/auth-store';

/** Ends the sign-in; a failure keeps the account signed in and tells the user. */
export async function signOut(): Promise<void> {
  await useAuthStore.getState().signOut();
  console.info('[auth] signout-complete');
}
