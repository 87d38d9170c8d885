// The tab bar's resource button: the terminals' total memory, coloured by
// load, and a popover with the totals and one line per pane.
import { useRef, useState } from 'react';
import { useShallow } from 'zustand/react/shallow';
import { useDismiss } from '../dialog/use-dismiss';
import { useTabsStore } from '../tabs/tabs-store';
import { useSettingsStore } from '../settings/settings-store';
import { layoutPaneIds } from './port-watch';
import { memoryText, useProcessMetrics, type Severity } from './process-metrics';
import { lastPathSegment } from '../app/path-name';

const kSeverityColour: Record<Severity, string> = {
  normal: 'var(--muted-foreground)',
  elevated: 'var(--warning)',
  high: 'var(--destructive)',
};

/** The pane's line label: the last folder of its start folder, else the start of its id. */
export function paneLabel(paneId: string, initialCwd: string | undefined): string {
  return lastPathSegment(initialCwd ?? '') || paneId.slice(0, 8);
}

/** The monitor while the setting shows it; hidden, it polls nothing. */
export function ResourceMonitor() {
  const shown = useSettingsStore((s) => s.showResourceMonitor);
  return shown ? <MonitorButton /> : null;
}

function MonitorButton() {
  const [open, setOpen] = useState(false);
  const ref = useRef<HTMLDivElement>(null);
  useDismiss(open, ref, () => setOpen(false));
  const paneIds = useTabsStore(useShallow((s) => layoutPaneIds(s.tabs)));
  const cwds = useTabsStore(useShallow((s) => paneIds.map((id) => s.panes[id]?.initialCwd)));
  const { metrics, totalCpu, totalMemoryBytes, severity } = useProcessMetrics(paneIds, open);

  return (
    <div ref={ref} className="relative shrink-0">
      <button
        type="button"
        aria-label="Resource monitor"
        title="Total app resource usage. Click for details."
        aria-expanded={open}
        onClick={() => setOpen((o) => !o)}
        className="flex h-7 items-center gap-1 rounded px-2 text-xs hover:bg-[var(--accent)]"
        style={{ color: kSeverityColour[severity] }}
        data-severity={severity}
      >
        <span aria-hidden>▦</span>
        <span>{memoryText(totalMemoryBytes)}</span>
      </button>
      {open && (
        <div
          role="dialog"
          aria-label="Resource Usage"
          className="absolute top-full right-0 z-40 mt-1 max-h-[400px] w-[280px] overflow-y-auto rounded-md border border-[var(--border)] bg-[var(--popover)] p-3 text-xs text-[var(--popover-foreground)] shadow-lg"
        >
          <div className="mb-2 font-semibold">Resource Usage</div>
          <div className="flex justify-between">
            <span className="text-[var(--muted-foreground)]">CPU</span>
            <span>{totalCpu.toFixed(1)}%</span>
          </div>
          <div className="mb-2 flex justify-between">
            <span className="text-[var(--muted-foreground)]">Memory</span>
            <span>{memoryText(totalMemoryBytes)}</span>
          </div>
          <div className="border-t border-[var(--border)] pt-2">
            {paneIds.length === 0 ? (
              <div className="text-[var(--muted-foreground)]">No active terminals</div>
            ) : (
              paneIds.map((id, i) => {
                const m = metrics.get(id);
                return (
                  <div key={id} className="flex gap-2 py-0.5" data-testid="resource-monitor-pane">
                    <span className="min-w-0 flex-1 truncate">{paneLabel(id, cwds[i])}</span>
                    <span className="w-14 text-right">{m ? m.total_cpu.toFixed(1) + '%' : '0.0%'}</span>
                    <span className="w-16 text-right">{m ? memoryText(m.total_memory_bytes) : '0 MB'}</span>
                  </div>
                );
              })
            )}
          </div>
        </div>
      )}
    </div>
  );
}
