// The Plan mode of an MDX document: Edit turns each block that can be
// edited without loss into a rich-text editor or a small form; Review shows
// the document read-only and takes comments anchored to a quote, a block or
// a wireframe element. Edits go into the editor buffer with every byte
// outside the edited blocks as it was; comments go to the file beside the
// document at once.
import { useMemo, useRef, useState, type MouseEvent as ReactMouseEvent } from 'react';
import { lastPathSegment } from '../app/path-name';
import { saveAndReport } from '../editor/editor-commands';
import { useEditorBuffersStore } from '../editor/editor-buffers-store';
import { renderBlock, renderRichText } from '../markdown/block-renderers';
import { parseMdxBlocks, type MdxBlock } from '../markdown/mdx-blocks';
import type { VisualAnchor } from '../markdown/wireframe';
import { CommentRail } from '../review-comments/CommentRail';
import { ReviewDraft, ReviewMenu } from '../review-comments/ReviewMenu';
import type { BlockAnchor, ReviewAnchor } from '../review-comments/review-types';
import { kPlanReviewItems } from '../review-comments/review-types';
import { computeTextAnchor } from '../review-comments/text-anchor';
import { useReviewThreads } from '../review-comments/use-review-threads';
import { AnnotationOverlay, anchorElement } from './AnnotationOverlay';
import { BlockFormEditor } from './BlockFormEditor';
import { applyBlockPatch, spliceBlocks, type BlockPatch } from './plan-blocks';
import { planCommentAdapter } from './plan-comments';
import { isLosslessRichText } from './plan-markdown';
import { RichTextBlockEditor } from './RichTextBlockEditor';
import '../markdown/markdown.css';
import '../review-comments/review-comments.css';
import './plan-editor.css';
import { failureText } from '../notifications/failure-text';

type Mode = 'edit' | 'review';

interface DocState {
  /** The text the blocks were parsed from; their offsets refer to it. */
  base: string;
  blocks: MdxBlock[];
  error: string | null;
  /** Raised by every parse after an outside change, so block editors start afresh. */
  generation: number;
  /** Splicing the unedited blocks did not give the parsed text back. */
  roundTripChanged: boolean;
}

function parseInto(text: string, generation: number): DocState {
  try {
    const { blocks } = parseMdxBlocks(text);
    return {
      base: text,
      blocks,
      error: null,
      generation,
      roundTripChanged: spliceBlocks(blocks, text) !== text,
    };
  } catch (e) {
    const message = failureText(e);
    return { base: text, blocks: [], error: message, generation, roundTripChanged: false };
  }
}

// Whether a block is editable is asked on every render; the answer for a
// text never changes.
const losslessCache = new Map<string, boolean>();
function lossless(markdown: string): boolean {
  let known = losslessCache.get(markdown);
  if (known === undefined) {
    known = isLosslessRichText(markdown);
    if (losslessCache.size > 500) losslessCache.clear();
    losslessCache.set(markdown, known);
  }
  return known;
}

const clamp01 = (v: number) => Math.min(1, Math.max(0, v));

/** The block under the click, else the one nearest to it vertically, with where in it the click fell. */
function blockAnchorAt(
  column: HTMLElement,
  target: EventTarget | null,
  x: number,
  y: number,
): BlockAnchor | null {
  let el = target instanceof Element ? target.closest<HTMLElement>('[data-block-id]') : null;
  if (el !== null && !column.contains(el)) el = null;
  if (el === null) {
    let best = Infinity;
    for (const candidate of column.querySelectorAll<HTMLElement>('[data-block-id]')) {
      const r = candidate.getBoundingClientRect();
      const distance = y < r.top ? r.top - y : y > r.bottom ? y - r.bottom : 0;
      if (distance < best) {
        best = distance;
        el = candidate;
      }
    }
  }
  if (el === null) return null;
  const blockId = el.dataset.blockId ?? '';
  const r = el.getBoundingClientRect();
  if (r.width > 0 && r.height > 0)
    return {
      anchorKind: 'block',
      blockId,
      offsetRatioX: clamp01((x - r.left) / r.width),
      offsetRatioY: clamp01((y - r.top) / r.height),
    };
  return { anchorKind: 'block', blockId };
}

interface Popup {
  x: number;
  y: number;
  anchor: ReviewAnchor;
}

export default function PlanSurface({
  content,
  filePath,
  isDark,
}: {
  content: string;
  filePath: string;
  isDark: boolean;
}) {
  const [mode, setMode] = useState<Mode>('edit');
  const [doc, setDoc] = useState(() => parseInto(content, 0));

  // An outside change (Raw mode, a reload, an undo elsewhere) is parsed
  // afresh; this surface's own text coming back is not.
  const [seen, setSeen] = useState(content);
  if (seen !== content) {
    setSeen(content);
    const shown = doc.error === null ? spliceBlocks(doc.blocks, doc.base) : null;
    if (content !== shown) setDoc(parseInto(content, doc.generation + 1));
  }

  const commit = (index: number, block: MdxBlock) => {
    const blocks = doc.blocks.slice();
    blocks[index] = block;
    setDoc({ ...doc, blocks });
    const text = spliceBlocks(blocks, doc.base);
    setSeen(text);
    useEditorBuffersStore.getState().updateContent(filePath, text);
  };
  const onRichText = (index: number, markdown: string) => {
    const block = doc.blocks[index];
    if (block !== undefined) commit(index, { ...block, markdown, raw: markdown });
  };
  const onPatch = (index: number, patch: BlockPatch) => {
    const block = doc.blocks[index];
    if (block !== undefined) commit(index, applyBlockPatch(block, patch));
  };

  const review = useReviewThreads(filePath, content, planCommentAdapter);
  const openThreads = useMemo(() => review.threads.filter((t) => t.status !== 'resolved'), [review.threads]);
  const columnRef = useRef<HTMLDivElement>(null);
  const [menu, setMenu] = useState<Popup | null>(null);
  const [draft, setDraft] = useState<(Popup & { kind: string }) | null>(null);
  const [focus, setFocus] = useState<{ id: string; request: number } | null>(null);

  const openMenuAt = (column: HTMLElement, clientX: number, clientY: number, anchor: ReviewAnchor) => {
    const r = column.getBoundingClientRect();
    setDraft(null);
    setMenu({ x: clientX - r.left, y: clientY - r.top, anchor });
  };

  const onContextMenu = (e: ReactMouseEvent) => {
    const column = columnRef.current;
    if (mode !== 'review' || column === null) return;
    let anchor: ReviewAnchor | null = null;
    const selection = window.getSelection();
    if (selection !== null && selection.rangeCount > 0 && !selection.isCollapsed) {
      const range = selection.getRangeAt(0);
      if (column.contains(range.commonAncestorContainer)) {
        const quoted = computeTextAnchor(range, column);
        if (quoted.quote.trim() !== '') anchor = quoted;
      }
    }
    anchor ??= blockAnchorAt(column, e.target, e.clientX, e.clientY);
    if (anchor === null) return;
    e.preventDefault();
    openMenuAt(column, e.clientX, e.clientY, anchor);
  };

  const onVisualAnchor = (e: ReactMouseEvent, anchor: VisualAnchor) => {
    const column = e.target instanceof Element ? e.target.closest<HTMLElement>('.plan-column') : null;
    if (column === null) return;
    e.preventDefault();
    e.stopPropagation();
    openMenuAt(column, e.clientX, e.clientY, anchor);
  };

  const selectThread = (id: string) => {
    setMode('review');
    setFocus((f) => ({ id, request: (f?.request ?? 0) + 1 }));
    const thread = openThreads.find((t) => t.id === id);
    requestAnimationFrame(() => {
      const column = columnRef.current;
      if (column === null || thread === undefined) return;
      anchorElement(thread.anchor, column)?.scrollIntoView({ block: 'center', behavior: 'smooth' });
    });
  };

  const onKeyDown = (e: React.KeyboardEvent) => {
    if ((e.ctrlKey || e.metaKey) && e.key.toLowerCase() === 's' && !e.defaultPrevented) {
      e.preventDefault();
      e.stopPropagation();
      void saveAndReport(filePath);
    }
  };

  const count = doc.blocks.length;
  let body;
  if (doc.error !== null)
    body = (
      <>
        <div className="plan-banner plan-banner-error" role="alert">
          {'MDX parse failed. Use Raw mode to edit the source. ' + doc.error}
        </div>
        <pre className="plan-raw">
          <code>{doc.base}</code>
        </pre>
      </>
    );
  else
    body = doc.blocks.map((block, index) => {
      const key = block.id + ':' + String(block.source.start) + ':' + String(doc.generation);
      if (block.type !== 'rich-text') {
        if (mode === 'edit' && block.type !== 'fallback')
          return <BlockFormEditor key={key} block={block} onChange={(patch) => onPatch(index, patch)} />;
        return (
          <div key={key}>
            {renderBlock(
              block,
              isDark,
              mode === 'review' ? { onVisualAnchorContextMenu: onVisualAnchor } : {},
            )}
          </div>
        );
      }
      const markdown = block.markdown ?? block.raw;
      if (mode === 'review') return <div key={key}>{renderRichText(block, isDark)}</div>;
      if (lossless(markdown))
        return (
          <div key={key} data-block-id={block.id}>
            <RichTextBlockEditor markdown={markdown} editable onChange={(md) => onRichText(index, md)} />
          </div>
        );
      return (
        <div key={key}>
          {renderRichText(block, isDark)}
          <p className="plan-read-only-note">Read-only — edit in Raw mode.</p>
        </div>
      );
    });

  return (
    <div data-testid="mdx-plan-surface" className="plan-surface" onKeyDown={onKeyDown}>
      <div className="plan-scroll">
        <div className="plan-page">
          <header className="plan-header">
            <div>
              <div className="plan-kicker">Plan</div>
              <h1 className="plan-title">{lastPathSegment(filePath)}</h1>
            </div>
            <div className="plan-header-right">
              <span className="plan-count">{String(count) + (count === 1 ? ' block' : ' blocks')}</span>
              <div className="plan-toggle" role="group" aria-label="Plan mode">
                {(['edit', 'review'] as const).map((m) => (
                  <button
                    key={m}
                    type="button"
                    aria-pressed={mode === m}
                    className={mode === m ? 'active' : undefined}
                    onClick={() => {
                      setMode(m);
                      setMenu(null);
                      setDraft(null);
                      setFocus(null);
                    }}
                  >
                    {m === 'edit' ? 'Edit' : 'Review'}
                  </button>
                ))}
              </div>
            </div>
          </header>
          {review.corruptMessage !== undefined && (
            <div className="plan-banner plan-banner-error" role="alert" data-testid="plan-comments-corrupt">
              {'The comments file could not be read: ' +
                review.corruptMessage +
                ' Comments are on hold until it is mended or moved aside; it is not written meanwhile.'}
              <button type="button" onClick={review.reload}>
                Read again
              </button>
            </div>
          )}
          {doc.roundTripChanged && (
            <div className="plan-banner plan-banner-warning" role="status">
              MDX source changed during a read-only round trip.
            </div>
          )}
          <div className="plan-column-frame" onClick={() => setMenu(null)}>
            <div ref={columnRef} className="plan-column" onContextMenu={onContextMenu} data-mode={mode}>
              {body}
            </div>
            {mode === 'review' && (
              <AnnotationOverlay
                column={columnRef}
                threads={openThreads}
                layoutKey={String(doc.generation) + ':' + String(count)}
                focus={focus}
                onReply={review.reply}
                onResolve={review.remove}
              />
            )}
            {menu !== null && (
              <ReviewMenu
                x={menu.x}
                y={menu.y}
                items={kPlanReviewItems}
                onPick={(kind) => {
                  setDraft({ ...menu, kind });
                  setMenu(null);
                }}
                onClose={() => setMenu(null)}
              />
            )}
            {draft !== null && (
              <ReviewDraft
                x={draft.x}
                y={draft.y}
                kind={draft.kind}
                placeholder={'Add ' + draft.kind + '… (Enter to add, Esc to cancel)'}
                onAdd={(text) => {
                  review.addThread(draft.kind, draft.anchor, text);
                  setDraft(null);
                }}
                onCancel={() => setDraft(null)}
              />
            )}
          </div>
        </div>
      </div>
      <CommentRail threads={openThreads} onResolve={review.remove} onSelect={selectThread} />
    </div>
  );
}
