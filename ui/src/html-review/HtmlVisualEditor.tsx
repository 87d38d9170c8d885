// The Visual mode of an HTML file: its body in a rich-text editor, the review
// highlights inside it and their popups over it. The document's scripts,
// handlers and other parts the editor cannot show are set aside and put back
// on write-back; the editor's frame runs no script. The buffer changes only
// after a real edit.
import { Jodit } from 'jodit';
import 'jodit/es2021/jodit.min.css';
import { useEffect, useRef, useState } from 'react';
import { saveAndReport } from '../editor/editor-commands';
import { useEditorBuffersStore } from '../editor/editor-buffers-store';
import { threadsOf, useReviewStore } from '../review-comments/review-store';
import { useReviewThreads } from '../review-comments/use-review-threads';
import {
  bareBody,
  buildHtmlWithComments,
  htmlCommentAdapter,
  readHtmlLayout,
  splitHtml,
} from './comment-layer';
import { ThreadPopup, threadPopupPlace } from './ThreadPopup';
import { bindCommentClicks, highlightThreads, kHighlightAttr, kPopupAttr } from './visual-highlights';
import { restoreHidden, setAsideHidden, type SetAside } from './visual-preserve';
import { isRemoteAddress, sanitizeCss } from '../markdown/sanitize';
import '../review-comments/review-comments.css';
import './visual-editor.css';

/** What the editor frame's document may do: nothing that runs, loads from off the machine or sends anything away. */
export const kVisualFramePolicy =
  "script-src 'none'; object-src 'none'; frame-src 'none'; base-uri 'none'; form-action 'none'; " +
  "img-src 'self' data: blob:; font-src 'self' data: blob:; media-src 'self' data: blob:; " +
  "style-src 'self' 'unsafe-inline'; connect-src 'none'";

interface Mounted {
  text: string;
  leading: string;
  trailing: string;
  corrupt: boolean;
  kept: SetAside;
  styles: string;
  links: string[];
}

/** The file as the editor takes it when it opens. */
export function prepareVisual(text: string): Mounted {
  const layout = readHtmlLayout(text);
  const split = splitHtml(text, layout);
  // An unreadable comment block stays in the body, untouched, like any other script.
  const body = layout.corruptBlock ? split.bodyInner : bareBody(text, layout);
  const doc = new DOMParser().parseFromString(text, 'text/html');
  const styles = [...doc.querySelectorAll('style')]
    .filter((s) => s.id !== 'quor-comment-style')
    .map((s) => sanitizeCss(s.textContent ?? ''))
    .join('\n');
  // Stylesheets off the machine are not fetched: opening a file must not call out.
  const links = [...doc.querySelectorAll('link[rel~="stylesheet" i][href]')]
    .map((l) => l.getAttribute('href') ?? '')
    .filter((href) => href !== '' && !isRemoteAddress(href));
  return {
    text,
    leading: split.leading,
    trailing: split.trailing,
    corrupt: layout.corruptBlock,
    kept: setAsideHidden(body),
    styles,
    links,
  };
}

/** The editor's body without highlights and popups, with what was set aside put back. */
export function bodyFromEditor(value: string, kept: SetAside): string {
  const doc = new DOMParser().parseFromString(`<!DOCTYPE html><body>${value}</body>`, 'text/html');
  for (const el of [...doc.querySelectorAll(`[${kPopupAttr}]`)]) el.remove();
  for (const el of [...doc.querySelectorAll(`[${kHighlightAttr}]`)]) {
    const parent = el.parentNode!;
    while (el.firstChild) parent.insertBefore(el.firstChild, el);
    el.remove();
    parent.normalize();
  }
  return restoreHidden(doc.body.innerHTML, kept);
}

export default function HtmlVisualEditor({ filePath, content }: { filePath: string; content: string }) {
  const review = useReviewThreads(filePath, content, htmlCommentAdapter);
  const removeRef = useRef(review.remove);
  useEffect(() => {
    removeRef.current = review.remove;
  }, [review.remove]);
  const [mounted] = useState(() => prepareVisual(content));
  const area = useRef<HTMLTextAreaElement>(null);
  const surface = useRef<HTMLDivElement>(null);
  const editorFrame = useRef<HTMLIFrameElement | null>(null);
  const resolveRef = useRef<(id: string) => void>(() => {});
  // A thread's popup, at its place in the surface.
  const [shown, setShown] = useState<{ id: string; left: number; top: number } | null>(null);

  useEffect(() => {
    const textarea = area.current!;
    textarea.value = mounted.kept.html;
    const editor = Jodit.make(textarea, {
      iframe: true,
      iframeStyle: mounted.styles,
      iframeCSSLinks: mounted.links,
      // The frame shares the interface's origin so the editor can work in it; its own
      // document may run nothing, from the first byte on. (A sandbox without scripts
      // would also stop the editor's own handlers in some engines.)
      iframeDoctype: `<!DOCTYPE html><meta http-equiv="Content-Security-Policy" content="${kVisualFramePolicy}">`,
      height: '100%',
      toolbarAdaptive: false,
      cleanHTML: { removeEmptyElements: false, fillEmptyParagraph: false },
    });
    let ready = false;
    let baseline: string | null = null;
    let changed = false;
    let touched = false;

    const writeBack = () => {
      if (!ready || baseline === null) return;
      const body = bodyFromEditor(editor.value, mounted.kept);
      // The editor tidies its content on its own after it opens; only the user's edits count.
      if (!touched) {
        baseline = body;
        return;
      }
      const threads = threadsOf(useReviewStore.getState(), filePath);
      let text: string;
      if (body === baseline) {
        if (!changed) return;
        // Edited back to where it began: the file's own bytes again.
        text = htmlCommentAdapter.persist(filePath, mounted.text, threads).content ?? mounted.text;
      } else {
        changed = true;
        text = buildHtmlWithComments({
          leading: mounted.leading,
          bodyHtml: body,
          comments: mounted.corrupt ? [] : threads,
          trailing: mounted.trailing,
          includeRuntime: true,
        });
      }
      const buffers = useEditorBuffersStore.getState();
      if (buffers.getBuffer(filePath)?.content !== text) buffers.updateContent(filePath, text);
    };

    const paint = () => {
      try {
        const threads = threadsOf(useReviewStore.getState(), filePath);
        highlightThreads(editor.ed, editor.editor, threads);
        bindCommentClicks(editor.ed, threads, (id, x, y) => {
          const frame = editor.iframe;
          if (id === null || !frame || !surface.current) return setShown(null);
          const box = frame.getBoundingClientRect();
          const parent = surface.current.getBoundingClientRect();
          const at = threadPopupPlace(x, y, editor.ew.innerWidth);
          setShown({ id, left: box.left - parent.left + at.left, top: box.top - parent.top + at.top });
        });
      } catch (e) {
        console.warn('[html-review] highlighting failed', e);
      }
    };

    resolveRef.current = (id) => {
      removeRef.current(id);
      writeBack();
      paint();
    };
    void editor.waitForReady().then(() => {
      if (editor.isDestructed) return;
      editorFrame.current = editor.iframe || null;
      baseline = bodyFromEditor(editor.value, mounted.kept);
      ready = true;
      paint();
      editor.e.on('keydown paste drop beforeCommand', () => {
        touched = true;
      });
      editor.e.on('change', writeBack);
      editor.e.on('keydown', (event: KeyboardEvent) => {
        if ((event.ctrlKey || event.metaKey) && event.key.toLowerCase() === 's') {
          event.preventDefault();
          writeBack();
          void saveAndReport(filePath);
          return false;
        }
      });
    });

    return () => {
      try {
        writeBack();
      } catch (e) {
        console.warn('[html-review] last write-back failed', e);
      }
      editor.destruct();
    };
  }, [filePath, mounted]);

  const shownThread = shown && review.threads.find((t) => t.id === shown.id);
  return (
    <div
      ref={surface}
      className="relative flex h-full min-h-0 flex-col"
      onMouseDown={(e) => {
        if (!(e.target as Element).closest('[data-testid="thread-popup"]')) setShown(null);
      }}
    >
      {review.corruptMessage !== undefined && (
        <div role="alert" className="review-corrupt">
          {review.corruptMessage}
        </div>
      )}
      <div data-testid="visual-editor" className="min-h-0 flex-1 overflow-auto">
        <textarea ref={area} aria-label="Jodit editor" />
      </div>
      {shown && shownThread && (
        <ThreadPopup
          key={`${shown.id} ${shown.left} ${shown.top}`}
          thread={shownThread}
          left={shown.left}
          top={shown.top}
          takeFocus={false}
          home={editorFrame}
          onResolve={(id) => resolveRef.current(id)}
          onClose={() => setShown(null)}
        />
      )}
    </div>
  );
}
