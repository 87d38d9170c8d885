// The View mode of an HTML file: the page in a sandboxed frame with its
// review comments highlighted, the comment rail beside it.
import { useEffect, useMemo, useRef, useState } from 'react';
import { saveAndReport } from '../editor/editor-commands';
import { CommentRail } from '../review-comments/CommentRail';
import { ReviewDraft, ReviewMenu } from '../review-comments/ReviewMenu';
import type { TextAnchor } from '../review-comments/review-types';
import { kHtmlReviewItems } from '../review-comments/review-types';
import { useReviewThreads } from '../review-comments/use-review-threads';
import { frameKey, readFrameMessage } from './frame-messages';
import { htmlLayoutAdapter, useReadHtml } from './html-layout';
import { buildViewPage } from './view-page';
import { useViewScriptsStore } from './view-scripts-store';
import { spendOwnSaveKeys, takeUserClick, takeUserSaveKeys } from './user-input';
import '../review-comments/review-comments.css';

type Popup = { x: number; y: number; anchor: TextAnchor; kind?: string };

export default function HtmlView({ filePath, content }: { filePath: string; content: string }) {
  const review = useReviewThreads(filePath, content, htmlLayoutAdapter);
  const read = useReadHtml(content);
  const frame = useRef<HTMLIFrameElement>(null);
  const scrollY = useRef(0);
  const [popup, setPopup] = useState<Popup | null>(null);
  const [key] = useState(frameKey);
  // One per frame: a fresh one on every render would change the document and
  // load the frame again each time.
  const [nonce] = useState(frameKey);

  const scriptsAllowed = useViewScriptsStore((s) => s.allowed.has(filePath));
  const page = useMemo(
    () =>
      read &&
      buildViewPage({
        content: read.text,
        layout: read.layout,
        threads: review.threads,
        helperKey: key,
        nonce: scriptsAllowed ? null : nonce,
      }),
    [read, review.threads, key, nonce, scriptsAllowed],
  );

  const { remove } = review;
  useEffect(() => {
    const onMessage = (event: MessageEvent) => {
      const message = readFrameMessage(event, frame.current?.contentWindow, key);
      if (!message) return;
      // A resolve or a save changes the file: only on the user's own press
      // in the frame, which its scripts cannot fake.
      if (message.action === 'resolve') {
        const id = message.id;
        void takeUserClick(frame.current!.getBoundingClientRect()).then((taken) => {
          if (taken) remove(id);
        });
      } else if (message.action === 'scroll') scrollY.current = message.y;
      else if (message.action === 'save') {
        if (document.activeElement === frame.current)
          void takeUserSaveKeys().then((taken) => {
            if (taken) void saveAndReport(filePath);
          });
      } else if (message.action === 'click') setPopup((p) => (p?.kind === undefined ? null : p));
      else {
        const box = frame.current!.getBoundingClientRect();
        const parent = frame.current!.parentElement!.getBoundingClientRect();
        setPopup({
          x: box.left - parent.left + message.x,
          y: box.top - parent.top + message.y,
          anchor: message.anchor,
        });
      }
    };
    window.addEventListener('message', onMessage);
    return () => window.removeEventListener('message', onMessage);
  }, [remove, filePath, key]);

  // The interface's own presses over the frame (its menus, a dialog, the
  // rail's drawer) land inside the frame's box but are not the frame's: taken
  // as they come, so the document's scripts cannot spend them.
  useEffect(() => {
    const onPress = (e: PointerEvent) => {
      const box = frame.current?.getBoundingClientRect();
      if (e.button !== 0 || !box) return;
      if (e.clientX >= box.left && e.clientX < box.right && e.clientY >= box.top && e.clientY < box.bottom)
        void takeUserClick(box);
    };
    window.addEventListener('pointerdown', onPress, true);
    const stopKeys = spendOwnSaveKeys();
    return () => {
      window.removeEventListener('pointerdown', onPress, true);
      stopKeys();
    };
  }, []);

  return (
    <div
      className="relative flex h-full min-h-0"
      onMouseDown={(e) => {
        // A press outside the menu closes it (a draft stays until it is answered).
        if (!(e.target as Element).closest('[data-testid="review-menu"]'))
          setPopup((p) => (p?.kind === undefined ? null : p));
      }}
    >
      <div className="relative min-w-0 flex-1">
        {review.corruptMessage !== undefined && (
          <div role="alert" className="review-corrupt">
            {review.corruptMessage}
          </div>
        )}
        {/* The frame comes with its page: one given a blank document first
            loads twice, and a sandboxed frame whose document is replaced
            just after it is put in may never be drawn (Chromium's engine). */}
        {page === null ? (
          <div
            role="region"
            aria-label="HTML view"
            aria-busy="true"
            className="h-full w-full"
            style={{ background: 'white' }}
          />
        ) : (
          <iframe
            ref={frame}
            title="HTML view"
            data-testid="html-view"
            sandbox="allow-scripts"
            srcDoc={page}
            className="h-full w-full border-0"
            style={{ background: 'white' }}
            onLoad={() =>
              frame.current?.contentWindow?.postMessage({ type: 'quor-scroll', y: scrollY.current }, '*')
            }
          />
        )}
        {popup && popup.kind === undefined && (
          <ReviewMenu
            x={popup.x}
            y={popup.y}
            items={kHtmlReviewItems}
            onPick={(kind) => setPopup({ ...popup, kind })}
            onClose={() => setPopup(null)}
          />
        )}
        {popup?.kind !== undefined && (
          <ReviewDraft
            x={popup.x}
            y={popup.y}
            kind={popup.kind}
            placeholder="Add a comment… (Enter to add, Esc to cancel)"
            onAdd={(text) => {
              if (popup.kind === 'tag' || popup.kind === 'mention')
                review.addLabelled(popup.kind, popup.anchor, text);
              else review.addThread(popup.kind!, popup.anchor, text);
              setPopup(null);
            }}
            onCancel={() => setPopup(null)}
          />
        )}
      </div>
      <CommentRail
        threads={review.threads}
        onResolve={review.remove}
        onSelect={(id) => frame.current?.contentWindow?.postMessage({ type: 'quor-open', id }, '*')}
      />
    </div>
  );
}
