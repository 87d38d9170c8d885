// The sign-in screen shown instead of the main screen when the build demands
// an account.
import { useEffect } from 'react';
import { useAuthStore } from './auth-store';

export function LoginScreen() {
  const lastError = useAuthStore((s) => s.lastError);
  const signIn = useAuthStore((s) => s.signIn);
  useEffect(() => console.info('[auth] LoginScreen mounted'), []);
  return (
    <div className="flex h-full w-full items-center justify-center">
      <div className="w-[360px] rounded-[var(--radius)] border border-[var(--border)] bg-[var(--popover)] p-6 text-center">
        <h1 className="text-xl font-semibold">Quorvane</h1>
        <p className="mt-1 text-sm text-[var(--muted-foreground)]">
          A terminal workspace for modern development.
        </p>
        {lastError !== null && (
          <div className="mt-4 rounded border border-red-500 bg-red-500/10 p-2 text-sm text-red-500">
            {lastError}
          </div>
        )}
        <button
          type="button"
          className="mt-4 w-full rounded-[var(--radius)] bg-[var(--primary)] px-3 py-2 text-sm font-medium text-[var(--primary-foreground)] hover:opacity-90"
          onClick={() => void signIn()}
        >
          Sign in
        </button>
      </div>
    </div>
  );
}
