// One tab per open buffer, pinned ones first: click shows it, the close
// button or a middle click closes it (asking first when it has unsaved
// edits), the pin button pins it.
import { useRef, type WheelEvent } from 'react';
import { useShallow } from 'zustand/react/shallow';
import { useCloseConfirmStore } from '../session/close-confirm-store';
import { useEditorBuffersStore, type EditorBuffer } from './editor-buffers-store';
import { useEditorPanesStore } from './editor-panes-store';

function PinIcon({ crossed = false }: { crossed?: boolean }) {
  return (
    <svg width="10" height="10" viewBox="0 0 16 16" fill="none" stroke="currentColor" strokeWidth="1.6">
      <path d="M6 2h4l-.5 4 2.5 3H4l2.5-3L6 2zM8 9v5" strokeLinejoin="round" />
      {crossed && <path d="M2 2l12 12" />}
    </svg>
  );
}

export function closeTab(path: string): void {
  const buffer = useEditorBuffersStore.getState().getBuffer(path);
  if (buffer === undefined) return;
  if (buffer.dirty) useCloseConfirmStore.getState().request(path);
  else useEditorBuffersStore.getState().closeBuffer(path);
}

export function orderedTabs<T extends Pick<EditorBuffer, 'pinned'>>(buffers: T[]): T[] {
  return [...buffers.filter((b) => b.pinned), ...buffers.filter((b) => !b.pinned)];
}

type TabFields = Pick<EditorBuffer, 'path' | 'name' | 'dirty' | 'pinned'>;

function tabsOf(fields: (string | boolean)[]): TabFields[] {
  const tabs: TabFields[] = [];
  for (let i = 0; i < fields.length; i += 4)
    tabs.push({
      path: fields[i] as string,
      name: fields[i + 1] as string,
      dirty: fields[i + 2] as boolean,
      pinned: fields[i + 3] as boolean,
    });
  return tabs;
}

export function EditorTabStrip({ paneId, shownPath }: { paneId?: string; shownPath: string | null }) {
  // The fields a tab shows: the caret and the typed text change often and draw nothing here.
  const fields = useEditorBuffersStore(
    useShallow((s) => s.buffers.flatMap((b) => [b.path, b.name, b.dirty, b.pinned])),
  );
  const buffers = tabsOf(fields);
  const strip = useRef<HTMLDivElement | null>(null);
  const show = (path: string) => {
    if (paneId !== undefined) useEditorPanesStore.getState().setActivePath(paneId, path);
    else useEditorBuffersStore.getState().setActiveBuffer(path);
  };
  const onWheel = (e: WheelEvent<HTMLDivElement>) => {
    if (strip.current !== null && e.deltaY !== 0) strip.current.scrollLeft += e.deltaY;
  };
  return (
    <div
      ref={strip}
      role="tablist"
      className="quor-editor-tabs flex h-8 shrink-0 overflow-x-auto overflow-y-hidden border-b border-[var(--border)] bg-[var(--tabbar)]"
      onWheel={onWheel}
    >
      {orderedTabs(buffers).map((b) => {
        const active = b.path === shownPath;
        return (
          <div
            key={b.path}
            role="tab"
            aria-selected={active}
            title={b.path}
            data-editor-tab={b.path}
            data-dirty={b.dirty ? 'true' : undefined}
            className={
              'group flex max-w-40 min-w-[60px] shrink-0 cursor-pointer items-center gap-1 border-r border-[var(--border)] px-2 text-xs ' +
              (active
                ? 'bg-[var(--background)] text-[var(--foreground)]'
                : 'text-[var(--muted-foreground)] hover:bg-[var(--accent)]')
            }
            onClick={() => show(b.path)}
            onMouseDown={(e) => {
              if (e.button === 1) e.preventDefault();
            }}
            onAuxClick={(e) => {
              if (e.button !== 1) return;
              e.preventDefault();
              closeTab(b.path);
            }}
          >
            {b.pinned && (
              <span aria-hidden data-testid="pin-mark" className="shrink-0">
                <PinIcon />
              </span>
            )}
            {b.dirty && (
              <span
                data-testid="dirty-dot"
                aria-label="Unsaved changes"
                className={
                  'h-1.5 w-1.5 shrink-0 rounded-full ' +
                  (active ? 'bg-[var(--foreground)]' : 'bg-[var(--muted-foreground)]')
                }
              />
            )}
            <span className="min-w-0 flex-1 truncate">{b.name}</span>
            <button
              type="button"
              title={b.pinned ? 'Unpin tab' : 'Pin tab'}
              aria-label={b.pinned ? 'Unpin tab' : 'Pin tab'}
              className={
                'shrink-0 rounded px-0.5 hover:bg-[var(--muted)] ' +
                (b.pinned ? '' : 'invisible group-hover:visible')
              }
              onClick={(e) => {
                e.stopPropagation();
                useEditorBuffersStore.getState().togglePin(b.path);
              }}
            >
              <PinIcon crossed={b.pinned} />
            </button>
            <button
              type="button"
              title="Close tab"
              aria-label="Close tab"
              className="invisible shrink-0 rounded px-0.5 group-hover:visible hover:bg-[var(--muted)]"
              onClick={(e) => {
                e.stopPropagation();
                closeTab(b.path);
              }}
            >
              ×
            </button>
          </div>
        );
      })}
    </div>
  );
}
