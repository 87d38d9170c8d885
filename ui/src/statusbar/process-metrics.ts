// The terminals' resource use: totals, severity and texts, and the hook that
// polls get_process_metrics for a set of panes or sessions.
import { useEffect, useRef, useState } from 'react';
import { latestRequest } from '../app/latest-request';
import { commandBindings, type AggregateMetrics } from '../bridge';
import { useTabsStore } from '../tabs/tabs-store';

export type Severity = 'normal' | 'elevated' | 'high';

export interface MetricsState {
  metrics: Map<string, AggregateMetrics>;
  totalCpu: number;
  totalMemoryBytes: number;
  severity: Severity;
}

export const kFastPollMs = 2000;
export const kSlowPollMs = 15000;

const kMiB = 1048576;

export const initialMetrics: MetricsState = {
  metrics: new Map(),
  totalCpu: 0,
  totalMemoryBytes: 0,
  severity: 'normal',
};

export function severityOf(totalCpu: number, totalMemoryBytes: number): Severity {
  const mb = totalMemoryBytes / kMiB;
  if (totalCpu > 80 || mb > 1024) return 'high';
  if (totalCpu > 50 || mb > 512) return 'elevated';
  return 'normal';
}

export function memoryText(bytes: number): string {
  const mb = bytes / kMiB;
  if (mb >= 1024) return (mb / 1024).toFixed(1) + ' GB';
  return Math.round(mb) + ' MB';
}

/** The CPU text of the status bar, or null while the load is too small to mention. */
export function statusCpuText(totalCpu: number): string | null {
  const rounded = Math.round(totalCpu * 10) / 10;
  return rounded > 5 ? 'CPU ' + rounded.toFixed(1) + '%' : null;
}

function collect(
  answer: Record<string, AggregateMetrics | undefined>,
  ownerOf: Map<string, string>,
): MetricsState {
  const metrics = new Map<string, AggregateMetrics>();
  let totalCpu = 0;
  let totalMemoryBytes = 0;
  for (const [sessionId, value] of Object.entries(answer)) {
    if (value === undefined || value === null) continue;
    metrics.set(ownerOf.get(sessionId) ?? sessionId, value);
    totalCpu += value.total_cpu;
    totalMemoryBytes += value.total_memory_bytes;
  }
  return { metrics, totalCpu, totalMemoryBytes, severity: severityOf(totalCpu, totalMemoryBytes) };
}

/** Session id to the id it is reported under; empty when none of the ids has a session. */
function sessionsOf(ids: string[], idsAreSessionIds: boolean): Map<string, string> {
  const owners = new Map<string, string>();
  if (idsAreSessionIds) {
    for (const id of ids) owners.set(id, id);
    return owners;
  }
  const panes = useTabsStore.getState().panes;
  for (const paneId of ids) {
    const sessionId = panes[paneId]?.sessionId;
    if (sessionId) owners.set(sessionId, paneId);
  }
  if (owners.size === 0)
    console.debug(
      `[useProcessMetrics] ${ids.length} pane IDs but 0 session IDs. Pane IDs: ${ids.join(', ')}. Available pane keys: ${Object.keys(panes).join(', ')}`,
    );
  return owners;
}

/**
 * Polls the metrics of `ids` at once and then every 2 s (`fast`) or 15 s.
 * A new id list is picked up by the next poll; a failed poll keeps the last state.
 */
export function useProcessMetrics(ids: string[], fast: boolean, idsAreSessionIds = false): MetricsState {
  const [state, setState] = useState<MetricsState>(initialMetrics);
  const latest = useRef(ids);
  const pollNow = useRef<() => void>(() => {});
  useEffect(() => {
    latest.current = ids;
  });
  // A pane whose session starts is read at once: waiting for the next
  // period showed "0 MB" beside the status bar's real figure.
  const sessions = useTabsStore((s) =>
    idsAreSessionIds ? '' : ids.map((id) => s.panes[id]?.sessionId ?? '').join('\n'),
  );
  const key = ids.join('\n') + '\n\n' + sessions;
  useEffect(() => pollNow.current(), [key]);

  useEffect(() => {
    // A poll slower than the period must not overwrite the one after it.
    const polls = latestRequest();
    const poll = () => {
      const isLatest = polls.begin();
      const current = latest.current;
      if (current.length === 0) {
        setState(initialMetrics);
        return;
      }
      const owners = sessionsOf(current, idsAreSessionIds);
      if (owners.size === 0) {
        setState(initialMetrics);
        return;
      }
      commandBindings.getProcessMetrics([...owners.keys()]).then(
        (answer) => {
          if (isLatest() && answer.status === 'ok') setState(collect(answer.data, owners));
        },
        () => {},
      );
    };
    pollNow.current = poll;
    poll();
    const timer = setInterval(poll, fast ? kFastPollMs : kSlowPollMs);
    return () => {
      pollNow.current = () => {};
      polls.drop();
      clearInterval(timer);
    };
  }, [fast, idsAreSessionIds]);

  // An empty list shows nothing at once, without waiting for the next poll.
  return ids.length === 0 ? initialMetrics : state;
}
