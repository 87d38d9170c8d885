// A file too large to show as a page: the frame's own parsing and layout of
// it would hold the interface's thread for seconds, so the View offers the
// source instead.
import { utf8Length } from '../completion/completion-logic';

/** Largest file, in bytes, the View shows as a page. */
export const kViewMaxBytes = 2 * 1024 * 1024;
export const kViewTooLargeMessage = 'File too large to view as a page (>2MB).';

// The UTF-8 size is at least the text's length and at most three times it.
export const isTooLargeToView = (text: string) =>
  text.length > kViewMaxBytes || (text.length * 3 > kViewMaxBytes && utf8Length(text) > kViewMaxBytes);

export function ViewTooLarge({ onShowSource }: { onShowSource(): void }) {
  return (
    <div
      role="status"
      data-testid="view-too-large"
      className="flex h-full flex-col items-center justify-center gap-3 text-sm text-[var(--muted-foreground)]"
    >
      <p>{kViewTooLargeMessage}</p>
      <button
        type="button"
        className="rounded border border-[var(--border)] px-3 py-1 text-[var(--foreground)]"
        onClick={onShowSource}
      >
        Show the HTML source
      </button>
    </div>
  );
}
