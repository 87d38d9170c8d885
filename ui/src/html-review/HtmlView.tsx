// The View mode of an HTML file: the page in a sandboxed frame with its
// review comments highlighted, the comment rail beside it.
import { useEffect, useMemo, useRef, useState } from 'react';
import { saveAndReport } from '../editor/editor-commands';
import { CommentRail } from '../review-comments/CommentRail';
import { ReviewDraft, ReviewMenu } from '../review-comments/ReviewMenu';
import type { TextAnchor } from '../review-comments/review-types';
import { kHtmlReviewItems } from '../review-comments/review-types';
import { useRailFocus } from '../review-comments/use-rail-focus';
import { useReviewThreads } from '../review-comments/use-review-threads';
import { frameKey, readFrameMessage } from './frame-messages';
import { htmlLayoutAdapter, useReadHtml } from './html-layout';
import { buildViewPage } from './view-page';
import { useViewScriptsStore } from './view-scripts-store';
import { spendOwnSaveKeys, takeUserSaveKeys } from './user-input';
import { ThreadPopup, threadPopupPlace } from './ThreadPopup';
import '../review-comments/review-comments.css';

type Popup = { x: number; y: number; anchor: TextAnchor; kind?: string };
// A thread's popup, at its place in the view; `focus` when opened from outside the page.
type Shown = { id: string; left: number; top: number; focus: boolean };

export default function HtmlView({ filePath, content }: { filePath: string; content: string }) {
  const review = useReviewThreads(filePath, content, htmlLayoutAdapter);
  const read = useReadHtml(content);
  const railFocus = useRailFocus(review.threads);
  const resolve = (id: string) => {
    railFocus.resolving(id);
    review.remove(id);
  };
  const frame = useRef<HTMLIFrameElement>(null);
  const scrollY = useRef(0);
  const [popup, setPopup] = useState<Popup | null>(null);
  const [shown, setShown] = useState<Shown | null>(null);
  // The thread a card of the rail asked the page to open.
  const fromRail = useRef<string | null>(null);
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

  useEffect(() => {
    const onMessage = (event: MessageEvent) => {
      const message = readFrameMessage(event, frame.current?.contentWindow, key);
      if (!message) return;
      const box = frame.current!.getBoundingClientRect();
      const parent = frame.current!.parentElement!.getBoundingClientRect();
      // A save changes the file: only on the user's own press of the save
      // keys in the frame, which its scripts cannot fake.
      if (message.action === 'scroll') scrollY.current = message.y;
      else if (message.action === 'save') {
        if (document.activeElement === frame.current)
          void takeUserSaveKeys().then((taken) => {
            if (taken) void saveAndReport(filePath);
          });
      } else if (message.action === 'click') {
        setPopup((p) => (p?.kind === undefined ? null : p));
        setShown(null);
      } else if (message.action === 'open') {
        const at = threadPopupPlace(message.x, message.y, box.width);
        const focus = fromRail.current === message.id;
        fromRail.current = null;
        setShown({
          id: message.id,
          left: box.left - parent.left + at.left,
          top: box.top - parent.top + at.top,
          focus,
        });
      } else {
        setShown(null);
        setPopup({
          x: box.left - parent.left + message.x,
          y: box.top - parent.top + message.y,
          anchor: message.anchor,
        });
      }
    };
    window.addEventListener('message', onMessage);
    return () => window.removeEventListener('message', onMessage);
  }, [filePath, key]);

  useEffect(() => spendOwnSaveKeys(), []);

  const shownThread = shown && review.threads.find((t) => t.id === shown.id);

  return (
    <div
      className="relative flex h-full min-h-0"
      onMouseDown={(e) => {
        // A press outside the menu closes it (a draft stays until it is answered).
        if (!(e.target as Element).closest('[data-testid="review-menu"]'))
          setPopup((p) => (p?.kind === undefined ? null : p));
        if (!(e.target as Element).closest('[data-testid="thread-popup"]')) setShown(null);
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
            onLoad={() => {
              setShown(null);
              frame.current?.contentWindow?.postMessage({ type: 'quor-scroll', y: scrollY.current }, '*');
            }}
          />
        )}
        {shown && shownThread && (
          <ThreadPopup
            key={`${shown.id} ${shown.left} ${shown.top}`}
            thread={shownThread}
            left={shown.left}
            top={shown.top}
            takeFocus={shown.focus}
            home={railFocus.rail}
            onResolve={resolve}
            onClose={() => setShown(null)}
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
        homeRef={railFocus.rail}
        onResolve={resolve}
        onSelect={(id) => {
          fromRail.current = id;
          frame.current?.contentWindow?.postMessage({ type: 'quor-open', id }, '*');
        }}
      />
    </div>
  );
}
