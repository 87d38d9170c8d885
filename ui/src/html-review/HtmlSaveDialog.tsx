// Asked before the first save of an HTML file that carries review comments.
// Escape or a click outside counts as Cancel.
import { useState } from 'react';
import { ModalDialog } from '../dialog/ModalDialog';
import { lastPathSegment } from '../app/path-name';
import { useHtmlSaveConfirmStore } from './html-save-confirm-store';

// The box keeps its state after Cancel for the next question.
let remembered = false;

export default function HtmlSaveDialog() {
  const pendingPath = useHtmlSaveConfirmStore((s) => s.pendingPath);
  const [dontRemind, setDontRemind] = useState(remembered);
  const tick = (value: boolean) => {
    remembered = value;
    setDontRemind(value);
  };
  const cancel = () => useHtmlSaveConfirmStore.getState().cancel();
  return (
    <ModalDialog
      open={pendingPath !== null}
      onClose={cancel}
      labelledBy="html-save-title"
      className="w-[460px]"
    >
      <div className="-mx-5 -mt-5 mb-4 flex items-center gap-2 rounded-t-[var(--radius)] border-b border-[var(--border)] bg-[color-mix(in_srgb,var(--warning)_16%,transparent)] px-5 py-3">
        <span aria-hidden="true">💬</span>
        <h2 id="html-save-title" className="text-base font-semibold">
          Your comments will be saved inside this HTML
        </h2>
      </div>
      <p className="mb-3 leading-relaxed">
        Saving <span className="font-medium">{lastPathSegment(pendingPath ?? '')}</span> embeds your review
        comments directly into the file — a small data block plus a tiny script. That&apos;s what lets you
        hand this HTML to someone else and have them{' '}
        <em>see the highlights and read the comments in any browser</em>, with no special app.
      </p>
      <p className="mb-4 leading-relaxed text-[var(--muted-foreground)]">
        Because of that, the saved file won&apos;t be a byte-for-byte plain export. This mode is built for{' '}
        <em>reviewing and communicating over HTML documents</em> — not for producing pristine production
        markup. Your original text and layout are preserved; only the comment layer is added.
      </p>
      <div className="flex items-center gap-2">
        <label className="mr-auto flex items-center gap-2">
          <input type="checkbox" checked={dontRemind} onChange={(e) => tick(e.target.checked)} />
          Don&apos;t remind me again for this file
        </label>
        <button
          type="button"
          onClick={cancel}
          className="rounded border border-[var(--border)] px-3 py-1.5 hover:bg-[var(--accent)]"
        >
          Cancel
        </button>
        <button
          type="button"
          autoFocus
          onClick={() => {
            const value = dontRemind;
            tick(false);
            useHtmlSaveConfirmStore.getState().confirm(value);
          }}
          className="rounded bg-[var(--primary)] px-3 py-1.5 text-[var(--primary-foreground)]"
        >
          Save with comments
        </button>
      </div>
    </ModalDialog>
  );
}
