// Connects a document surface to the thread store and to the document's
// storage: reads threads whenever the text changes by other means than a
// comment action, and writes each change back through the adapter into the
// editor buffer (the user's save puts it on disk).
import { useCallback, useEffect, useRef, useState } from 'react';
import { commandBindings } from '../bridge';
import { useEditorBuffersStore } from '../editor/editor-buffers-store';
import { useSettingsStore } from '../settings/settings-store';
import { failureText, notify } from '../notifications/notify';
import type {
  AsyncReviewAdapter,
  ReviewAdapter,
  ReviewLoadResult,
  ReviewPersistResult,
} from './review-adapter';
import { chooseAuthor, kFallbackAuthor } from './review-author';
import { threadsOf, useReviewStore } from './review-store';
import type { ReviewAnchor, ReviewThread } from './review-types';
import { isTextAnchor } from './review-types';
import { computeTextAnchor, locateTextAnchor } from './text-anchor';

export const kHighlightName = 'quor-comment';

export function useReviewThreads(
  filePath: string,
  content: string,
  adapter: ReviewAdapter | AsyncReviewAdapter,
) {
  const threads = useReviewStore((s) => threadsOf(s, filePath));
  const corruptMessage = useReviewStore((s) => s.corrupt[filePath]);
  const [author, setAuthor] = useState(kFallbackAuthor);
  const produced = useRef<string | null>(null);
  const contentRef = useRef(content);
  useEffect(() => {
    contentRef.current = content;
  }, [content]);

  useEffect(() => {
    let live = true;
    const display = useSettingsStore.getState().reviewDisplayName;
    commandBindings
      .getUsername()
      .catch(() => '')
      .then((user) => {
        if (live) setAuthor(chooseAuthor(display, user));
      });
    return () => {
      live = false;
    };
  }, []);

  // While a load is on its way, comment actions wait for it: one made
  // meanwhile would be stored over threads not read yet. They are kept, not
  // dropped with the text the user typed, and run once the threads are in.
  const loading = useRef(false);
  const waiting = useRef<(() => void)[]>([]);
  const whenLoaded = useCallback((action: () => void) => {
    if (loading.current) waiting.current.push(action);
    else action();
  }, []);
  const [reloads, setReloads] = useState(0);
  const reload = useCallback(() => setReloads((n) => n + 1), []);
  useEffect(() => {
    if (content === produced.current) return;
    const apply = (result: ReviewLoadResult) =>
      useReviewStore
        .getState()
        .hydrate(filePath, result.threads, result.corrupt ? (result.message ?? '') : undefined);
    const result = adapter.load(filePath, content);
    if (!(result instanceof Promise)) {
      apply(result);
      return;
    }
    let live = true;
    loading.current = true;
    const loaded = (r: ReviewLoadResult) => {
      if (!live) return;
      loading.current = false;
      apply(r);
      for (const action of waiting.current.splice(0)) action();
    };
    result.then(loaded, (e: unknown) => loaded({ threads: [], corrupt: true, message: failureText(e) }));
    return () => {
      live = false;
    };
  }, [filePath, content, adapter, reloads]);

  const persist = useCallback(() => {
    const list = threadsOf(useReviewStore.getState(), filePath);
    const apply = (result: ReviewPersistResult) => {
      if (result.content !== undefined && result.content !== contentRef.current) {
        produced.current = result.content;
        useEditorBuffersStore.getState().updateContent(filePath, result.content);
      }
    };
    const result = adapter.persist(filePath, contentRef.current, list);
    if (!(result instanceof Promise)) apply(result);
    else
      result.then(apply, (e: unknown) => {
        console.error('[review] Saving comments failed:', e);
        notify('error', 'Failed to save comments', failureText(e));
      });
  }, [filePath, adapter]);

  const message = useCallback((text: string) => ({ author, text, ts: new Date().toISOString() }), [author]);

  const addThread = useCallback(
    (kind: string, anchor: ReviewAnchor | undefined, text: string) => {
      const trimmed = text.trim();
      if (!trimmed) return;
      const said = message(trimmed);
      whenLoaded(() => {
        if (useReviewStore.getState().create(filePath, crypto.randomUUID(), said, anchor, kind)) persist();
      });
    },
    [filePath, message, persist, whenLoaded],
  );
  const addLabelled = useCallback(
    (kind: string, anchor: ReviewAnchor | undefined, label: string) => {
      const trimmed = label.trim();
      if (!trimmed) return;
      whenLoaded(() => {
        if (useReviewStore.getState().createLabelled(filePath, crypto.randomUUID(), anchor, kind, trimmed))
          persist();
      });
    },
    [filePath, persist, whenLoaded],
  );
  const reply = useCallback(
    (threadId: string, text: string) => {
      const trimmed = text.trim();
      if (!trimmed) return;
      const said = message(trimmed);
      whenLoaded(() => {
        if (useReviewStore.getState().reply(filePath, threadId, said)) persist();
      });
    },
    [filePath, message, persist, whenLoaded],
  );
  const remove = useCallback(
    (threadId: string) =>
      whenLoaded(() => {
        const store = useReviewStore.getState();
        const done =
          adapter.resolveMode === 'markResolved'
            ? store.markResolved(filePath, threadId)
            : store.resolve(filePath, threadId);
        if (done) persist();
      }),
    [filePath, adapter, persist, whenLoaded],
  );

  const renderHighlights = useCallback(
    (win: Window, root: Node) => {
      const registry = (win as unknown as { CSS?: { highlights?: Map<string, unknown> } }).CSS?.highlights;
      const HighlightCtor = (win as unknown as { Highlight?: new (...r: Range[]) => unknown }).Highlight;
      if (!registry || !HighlightCtor) return;
      const ranges = threadsOf(useReviewStore.getState(), filePath)
        .filter((t: ReviewThread) => t.status !== 'resolved' && isTextAnchor(t.anchor))
        .map((t) => locateTextAnchor(t.anchor as { quote: string }, root))
        .filter((r): r is Range => r !== null);
      registry.delete(kHighlightName);
      if (ranges.length > 0) registry.set(kHighlightName, new HighlightCtor(...ranges));
    },
    [filePath],
  );

  return {
    threads,
    corruptMessage,
    reload,
    author,
    addThread,
    addLabelled,
    reply,
    remove,
    renderHighlights,
    computeAnchor: computeTextAnchor,
    locateAnchor: locateTextAnchor,
    highlightName: kHighlightName,
  };
}
