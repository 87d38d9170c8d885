// The current workspace's tab strip with the new-tab, preset and split buttons.
import { useEffect, useRef, useState, type MouseEvent as ReactMouseEvent } from 'react';
import { useDrag, useDrop } from 'react-dnd';
import { useShallow } from 'zustand/react/shallow';
import { useDismiss } from '../dialog/use-dismiss';
import { useSettingsStore } from '../settings/settings-store';
import { ResourceMonitor } from '../statusbar/ResourceMonitor';
import { closeTabFromBar } from './close-tab';
import { dropPosition, insertionIndex, kTabWidthPx } from './drop-index';
import { focusPaneTerminal } from './focus';
import { leaves } from './layout';
import { useTabsStore, type Tab } from './tabs-store';
import { useSelectedProject } from './workspace-link';

export const kTabDragType = 'TAB';

interface TabDragItem {
  tabId: string;
  index: number;
}

function ProjectBadge() {
  const project = useSelectedProject();
  if (project === null) return null;
  const branch = project.gitBranch;
  return (
    <div
      className="flex max-w-[220px] shrink-0 items-center gap-1.5 px-2 text-xs text-[var(--foreground)]"
      title={branch ? project.name + ' · ' + branch : project.name}
      data-testid="project-badge"
    >
      <span className="size-2 shrink-0 rounded-full" style={{ background: project.color }} />
      <span className="truncate">{project.name}</span>
      {branch ? <span className="truncate text-[var(--muted-foreground)]">{branch}</span> : null}
    </div>
  );
}

function TabButton({
  tab,
  index,
  active,
  onContextMenu,
}: {
  tab: Tab;
  index: number;
  active: boolean;
  onContextMenu: (event: ReactMouseEvent, tabId: string) => void;
}) {
  const [{ dragging }, drag] = useDrag<TabDragItem, unknown, { dragging: boolean }>(
    () => ({
      type: kTabDragType,
      item: { tabId: tab.id, index },
      collect: (monitor) => ({ dragging: monitor.isDragging() }),
    }),
    [tab.id, index],
  );
  const paneCount = leaves(tab.layout).length;
  return (
    <div
      ref={(node) => {
        drag(node);
      }}
      role="tab"
      aria-selected={active}
      data-tab-id={tab.id}
      className={
        'group flex h-full shrink-0 cursor-pointer items-center gap-1 border-b-2 px-3 text-sm ' +
        (active
          ? 'border-[var(--ring)] bg-[var(--accent)] text-[var(--foreground)]'
          : 'border-transparent text-[var(--muted-foreground)] hover:bg-[var(--accent)]/60')
      }
      style={{ width: kTabWidthPx, opacity: dragging ? 0.5 : 1 }}
      onClick={() => {
        useTabsStore.getState().setActiveTab(tab.id);
        focusPaneTerminal(useTabsStore.getState().focusedPaneId);
      }}
      onMouseDown={(e) => {
        if (e.button === 1) e.preventDefault();
      }}
      onAuxClick={(e) => {
        if (e.button === 1) closeTabFromBar(tab.id);
      }}
      onContextMenu={(e) => onContextMenu(e, tab.id)}
    >
      <span className="min-w-0 flex-1 truncate">{tab.name}</span>
      {paneCount > 1 ? <span className="text-xs text-[var(--muted-foreground)]">{paneCount}</span> : null}
      <button
        type="button"
        title="Close tab"
        aria-label="Close tab"
        className="rounded px-1 text-[var(--muted-foreground)] hover:bg-[var(--accent)] hover:text-[var(--foreground)]"
        onClick={(e) => {
          e.stopPropagation();
          closeTabFromBar(tab.id);
        }}
      >
        ×
      </button>
    </div>
  );
}

/**
 * A button that made a pane lets go of the keyboard at once, so a space or
 * Enter typed before the new terminal takes the focus does not press it again.
 */
function releaseFocus(): void {
  const active = document.activeElement;
  if (active instanceof HTMLElement && active.closest('[data-testid="tab-bar"]') !== null) active.blur();
}

function PresetMenu({ workspaceId }: { workspaceId: string }) {
  const presets = useSettingsStore((s) => s.terminalPresets);
  const [open, setOpen] = useState(false);
  // The chevron and its menu: a press on either is not outside.
  const root = useRef<HTMLDivElement>(null);
  useDismiss(open, root, () => setOpen(false));
  if (presets.length === 0) return null;
  const choose = (folder?: string, presetId?: string) => {
    setOpen(false);
    releaseFocus();
    useTabsStore.getState().addTab(workspaceId, folder, presetId);
  };
  return (
    <div ref={root} className="relative">
      <button
        type="button"
        title="New terminal from preset"
        aria-label="New terminal from preset"
        className="h-full px-1 text-[var(--muted-foreground)] hover:text-[var(--foreground)]"
        onClick={() => setOpen((o) => !o)}
      >
        ▾
      </button>
      {open ? (
        <div
          role="menu"
          className="absolute left-0 top-full z-50 min-w-48 rounded border border-[var(--border)] bg-[var(--popover)] py-1 text-sm text-[var(--popover-foreground)] shadow-lg"
        >
          <button
            type="button"
            role="menuitem"
            className="block w-full px-3 py-1 text-left hover:bg-[var(--accent)]"
            onClick={() => choose()}
          >
            New Terminal (default)
          </button>
          <div role="separator" className="my-1 border-t border-[var(--border)]" />
          {presets.map((p) => (
            <button
              key={p.id}
              type="button"
              role="menuitem"
              className="block w-full px-3 py-1 text-left hover:bg-[var(--accent)]"
              onClick={() => choose(p.cwd === '' ? undefined : p.cwd, p.id)}
            >
              {p.name}
            </button>
          ))}
        </div>
      ) : null}
    </div>
  );
}

function TabContextMenu({
  tabId,
  x,
  y,
  onClose,
}: {
  tabId: string;
  x: number;
  y: number;
  onClose: () => void;
}) {
  const menu = useRef<HTMLDivElement>(null);
  useDismiss(true, menu, onClose);
  const item = 'block w-full px-3 py-1 text-left hover:bg-[var(--accent)]';
  return (
    <div
      ref={menu}
      role="menu"
      className="fixed z-50 min-w-40 rounded border border-[var(--border)] bg-[var(--popover)] py-1 text-sm text-[var(--popover-foreground)] shadow-lg"
      style={{ left: x, top: y }}
    >
      <button
        type="button"
        role="menuitem"
        className={item}
        onClick={() => {
          onClose();
          closeTabFromBar(tabId);
        }}
      >
        Close Tab
      </button>
      <button
        type="button"
        role="menuitem"
        className={item}
        onClick={() => {
          onClose();
          const store = useTabsStore.getState();
          const tab = store.tabs.find((t) => t.id === tabId);
          if (tab === undefined) return;
          for (const other of store.tabsForWorkspace(tab.workspaceId))
            if (other.id !== tabId) useTabsStore.getState().removeTab(other.id);
        }}
      >
        Close Others
      </button>
    </div>
  );
}

interface StripOverflow {
  any: boolean;
  left: boolean;
  right: boolean;
}

/** Whether the strip's tabs run past its left and right edges, kept up to date. */
function useStripOverflow(strip: { current: HTMLDivElement | null }, count: number): StripOverflow {
  const [state, setState] = useState<StripOverflow>({ any: false, left: false, right: false });
  useEffect(() => {
    const node = strip.current;
    if (node === null) return;
    const measure = () => {
      const left = node.scrollLeft > 0;
      const right = node.scrollLeft + node.clientWidth < node.scrollWidth - 1;
      // The arrows take room from the strip: judged as if they were not
      // there, tabs that fit once the arrows go do not keep them up.
      let arrows = 0;
      node.parentElement?.querySelectorAll<HTMLElement>('[data-strip-arrow]').forEach((a) => {
        arrows += a.offsetWidth;
      });
      const any = node.scrollWidth > node.clientWidth + arrows + 1;
      setState((s) => (s.any === any && s.left === left && s.right === right ? s : { any, left, right }));
    };
    measure();
    node.addEventListener('scroll', measure, { passive: true });
    const resized = typeof ResizeObserver === 'undefined' ? null : new ResizeObserver(measure);
    resized?.observe(node);
    return () => {
      node.removeEventListener('scroll', measure);
      resized?.disconnect();
    };
  }, [strip, count]);
  return state;
}

/** Scrolls the strip by one tab's width toward its side. */
function ScrollArrow({
  side,
  enabled,
  className,
  strip,
}: {
  side: 'left' | 'right';
  enabled: boolean;
  className: string;
  strip: { current: HTMLDivElement | null };
}) {
  return (
    <button
      type="button"
      data-strip-arrow
      title={`Scroll tabs ${side}`}
      aria-label={`Scroll tabs ${side}`}
      disabled={!enabled}
      className={className + ' px-1 disabled:opacity-40'}
      onClick={() =>
        strip.current?.scrollBy({ left: side === 'left' ? -kTabWidthPx : kTabWidthPx, behavior: 'smooth' })
      }
    >
      {side === 'left' ? '‹' : '›'}
    </button>
  );
}

export function TabBar() {
  const workspaceId = useTabsStore((s) => s.currentWorkspaceId);
  const activeTabId = useTabsStore((s) => s.activeTabId);
  const tabs = useTabsStore(useShallow((s) => s.tabs.filter((t) => t.workspaceId === s.currentWorkspaceId)));
  const [marker, setMarker] = useState<number | null>(null);
  const [menu, setMenu] = useState<{ tabId: string; x: number; y: number } | null>(null);
  const strip = useRef<HTMLDivElement | null>(null);
  const overflow = useStripOverflow(strip, tabs.length);

  // The active tab is never left out of sight, however many tabs there are.
  useEffect(() => {
    const node = strip.current;
    if (node === null || activeTabId === null) return;
    const tab = [...node.querySelectorAll<HTMLElement>('[data-tab-id]')].find(
      (e) => e.dataset.tabId === activeTabId,
    );
    tab?.scrollIntoView?.({ block: 'nearest', inline: 'nearest' });
  }, [activeTabId, tabs.length]);

  const [{ over }, drop] = useDrop<TabDragItem, unknown, { over: boolean }>(
    () => ({
      accept: kTabDragType,
      hover: (_item, monitor) => {
        const pointer = monitor.getClientOffset();
        const box = strip.current?.getBoundingClientRect();
        if (pointer === null || box === undefined) return;
        setMarker(insertionIndex(pointer.x - box.left + (strip.current?.scrollLeft ?? 0), tabs.length));
      },
      drop: (item, monitor) => {
        const pointer = monitor.getClientOffset();
        const box = strip.current?.getBoundingClientRect();
        setMarker(null);
        if (pointer === null || box === undefined) return;
        const target = dropPosition(
          item.index,
          insertionIndex(pointer.x - box.left + (strip.current?.scrollLeft ?? 0), tabs.length),
        );
        const store = useTabsStore.getState();
        const own = store.tabsForWorkspace(store.currentWorkspaceId);
        const from = store.tabs.indexOf(own[item.index] as Tab);
        const to = store.tabs.indexOf(own[target] as Tab);
        if (from >= 0 && to >= 0) store.reorderTabs(from, to);
      },
      collect: (monitor) => ({ over: monitor.isOver() }),
    }),
    [tabs.length],
  );

  const split = (direction: 'row' | 'column', kind?: 'editor') => {
    releaseFocus();
    const store = useTabsStore.getState();
    if (store.activeTabId === null || store.focusedPaneId === null) return;
    store.splitPane(store.activeTabId, store.focusedPaneId, direction, kind);
  };
  const button =
    'h-full px-2 text-[var(--muted-foreground)] hover:bg-[var(--accent)] hover:text-[var(--foreground)]';

  return (
    <div
      className="flex h-9 shrink-0 items-stretch border-b border-[var(--border)] bg-[var(--tabbar)]"
      data-testid="tab-bar"
    >
      <ProjectBadge />
      {overflow.any && <ScrollArrow side="left" enabled={overflow.left} className={button} strip={strip} />}
      <div
        ref={(node) => {
          strip.current = node;
          drop(node);
        }}
        role="tablist"
        className="relative flex min-w-0 items-stretch overflow-x-auto [scrollbar-width:none] [&::-webkit-scrollbar]:hidden"
      >
        {tabs.map((tab, index) => (
          <TabButton
            key={tab.id}
            tab={tab}
            index={index}
            active={tab.id === activeTabId}
            onContextMenu={(e, tabId) => {
              e.preventDefault();
              setMenu({ tabId, x: e.clientX, y: e.clientY });
            }}
          />
        ))}
        {over && marker !== null ? (
          <div
            className="pointer-events-none absolute inset-y-0 w-0.5 bg-[var(--ring)]"
            style={{ left: marker * kTabWidthPx }}
            data-testid="tab-drop-marker"
          />
        ) : null}
      </div>
      {overflow.any && <ScrollArrow side="right" enabled={overflow.right} className={button} strip={strip} />}
      <button
        type="button"
        title="New terminal tab"
        aria-label="New terminal tab"
        className={button}
        onClick={() => {
          releaseFocus();
          useTabsStore.getState().addTab(workspaceId);
        }}
      >
        +
      </button>
      <PresetMenu workspaceId={workspaceId} />
      <div className="flex-1" />
      <button
        type="button"
        title="Split pane right"
        aria-label="Split pane right"
        className={button}
        onClick={() => split('row')}
      >
        ◫
      </button>
      <button
        type="button"
        title="Split pane down"
        aria-label="Split pane down"
        className={button}
        onClick={() => split('column')}
      >
        ⊟
      </button>
      <button
        type="button"
        title="Split editor right"
        aria-label="Split editor right"
        className={button}
        onClick={() => split('row', 'editor')}
      >
        ✎
      </button>
      <ResourceMonitor />
      {menu !== null ? <TabContextMenu {...menu} onClose={() => setMenu(null)} /> : null}
    </div>
  );
}
