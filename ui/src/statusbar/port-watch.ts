// One watch over the listening ports of every terminal in every layout tab
// of every workspace (hidden ones too): a single get_detected_ports call per
// period for all of them, and one notice for each port that appears.
import { create } from 'zustand';
import { latestRequest } from '../app/latest-request';
import { commandBindings, invoke, type PortInfo } from '../bridge';
import { failureText, notify } from '../notifications/notify';
import { withToast } from '../notifications/toasts';
import { leaves } from '../tabs/layout';
import { isLayoutTab, useTabsStore, type Tab } from '../tabs/tabs-store';

export const kPortPollMs = 2500;
export const kPortNoticeMs = 15000;

export interface DetectedPortsState {
  /** Pane id to the ports its process tree listens on; panes without one have no entry. */
  ports: Record<string, PortInfo[]>;
}

export const useDetectedPortsStore = create<DetectedPortsState>()(() => ({ ports: {} }));

/** The panes of all layout tabs of all workspaces, in tab order and layout order. */
export function layoutPaneIds(tabs: Tab[] = useTabsStore.getState().tabs): string[] {
  return [...tabs]
    .sort((a, b) => a.order - b.order)
    .filter(isLayoutTab)
    .flatMap((tab) => leaves(tab.layout));
}

// A poll slower than the period must not overwrite the one after it.
const portPolls = latestRequest();

export async function pollPorts(): Promise<void> {
  const isLatest = portPolls.begin();
  const paneIds = layoutPaneIds();
  if (paneIds.length === 0) {
    useDetectedPortsStore.setState({ ports: {} });
    return;
  }
  const panes = useTabsStore.getState().panes;
  const paneOf = new Map<string, string>();
  for (const id of paneIds) {
    const sessionId = panes[id]?.sessionId;
    if (sessionId) paneOf.set(sessionId, id);
  }
  if (paneOf.size === 0) return;
  let answer;
  try {
    answer = await commandBindings.getDetectedPorts([...paneOf.keys()]);
  } catch {
    return;
  }
  if (answer.status !== 'ok' || !isLatest()) return;
  const ports: Record<string, PortInfo[]> = {};
  for (const [sessionId, list] of Object.entries(answer.data)) {
    const paneId = paneOf.get(sessionId);
    if (paneId !== undefined && list !== undefined && list.length > 0) ports[paneId] = list;
  }
  useDetectedPortsStore.setState({ ports });
}

/** The address "Open Preview" opens, or null for a number that is no port. */
export function previewUrl(port: number): string | null {
  if (!Number.isInteger(port) || port < 1 || port > 65535) return null;
  return `http://localhost:${port}`;
}

export function openPreview(port: number): void {
  const url = previewUrl(port);
  if (url === null) return;
  // Without a browser to open it in, the click would otherwise do nothing.
  invoke('plugin:opener|open_url', { url }).catch((error: unknown) =>
    notify('error', "Couldn't open the preview", `${url}: ${failureText(error)}`),
  );
}

function announce(port: number): void {
  const action =
    previewUrl(port) === null ? undefined : { label: 'Open Preview', onClick: () => openPreview(port) };
  withToast((toast) => toast(`Port ${port} detected`, { duration: kPortNoticeMs, action }));
}

/**
 * Announces each port once while it stays detected; one that goes away and
 * comes back is announced again. Returns the stop function.
 */
export function watchAnnouncements(notice: (port: number) => void = announce): () => void {
  const announced = new Set<number>();
  const check = ({ ports }: DetectedPortsState) => {
    const now = new Set(Object.values(ports).flatMap((list) => list.map((p) => p.port)));
    for (const port of now) {
      if (announced.has(port)) continue;
      announced.add(port);
      notice(port);
    }
    for (const port of announced) if (!now.has(port)) announced.delete(port);
  };
  check(useDetectedPortsStore.getState());
  return useDetectedPortsStore.subscribe(check);
}

/** Starts the shared poll and its notices; returns the stop function. */
export function startPortWatch(): () => void {
  const stopNotices = watchAnnouncements();
  void pollPorts();
  const timer = setInterval(() => void pollPorts(), kPortPollMs);
  return () => {
    clearInterval(timer);
    stopNotices();
  };
}
