// The context of an action chosen in the palette: the key handler's, except
// that pane focus walks the active tab's panes without its conditions and
// leaves the keyboard where it is, git actions send no git_action events, and
// the resource monitor goes to the palette's own toggle when it has one.
import { buildKeyActionContext } from '../app/global-keys';
import { leaves } from '../tabs/layout';
import { useTabsStore } from '../tabs/tabs-store';
import type { PaletteActionContext } from './palette-actions';
import { paletteHandlers } from './palette-handlers';

function stepPane(step: 1 | -1): void {
  const { tabs, activeTabId, focusedPaneId, setFocusedPane } = useTabsStore.getState();
  const tab = tabs.find((t) => t.id === activeTabId);
  if (tab === undefined || focusedPaneId === null) return;
  const panes = leaves(tab.layout);
  const index = panes.indexOf(focusedPaneId);
  if (index < 0) return;
  const next = panes[(index + step + panes.length) % panes.length];
  if (next !== undefined) setFocusedPane(next);
}

export function buildPaletteContext(onToggleResourceMonitor?: () => void): PaletteActionContext {
  const handlers = paletteHandlers();
  const ctx = buildKeyActionContext();
  return {
    ...ctx,
    focusNextPane: () => stepPane(1),
    focusPrevPane: () => stepPane(-1),
    gitPush: () => handlers.gitPush?.(),
    gitPull: () => handlers.gitPull?.(),
    gitFetch: () => handlers.gitFetch?.(),
    toggleResourceMonitor: onToggleResourceMonitor ?? ctx.toggleResourceMonitor,
  };
}
