// A Mermaid chart drawn into a shadow root, so the diagram's styles stay in
// its box. The library is loaded with the first diagram.
import { useEffect, useId, useRef, useState } from 'react';
import { failureText } from '../notifications/failure-text';

type MermaidApi = typeof import('mermaid').default;
let mermaidModule: Promise<MermaidApi> | null = null;
const loadMermaid = () => (mermaidModule ??= import('mermaid').then((m) => m.default));

// Renders run one after another: the library keeps one configuration.
let queue: Promise<unknown> = Promise.resolve();

export function MermaidDiagram({ chart, isDark }: { chart: string; isDark: boolean }) {
  const host = useRef<HTMLDivElement | null>(null);
  const key = chart + '\0' + String(isDark);
  type Status = { state: 'done' } | { state: 'failed'; error: string };
  const [result, setResult] = useState<{ key: string; status: Status } | null>(null);
  const status: Status | { state: 'rendering' } =
    result?.key === key ? result.status : { state: 'rendering' };
  const id = 'md-mermaid-' + useId().replace(/[^A-Za-z0-9_-]/g, '');

  useEffect(() => {
    let current = true;
    const root =
      host.current === null ? null : (host.current.shadowRoot ?? host.current.attachShadow({ mode: 'open' }));
    const job = queue.then(async () => {
      if (!current) return;
      try {
        const mermaid = await loadMermaid();
        mermaid.initialize({
          startOnLoad: false,
          securityLevel: 'strict',
          theme: isDark ? 'dark' : 'default',
        });
        const { svg, bindFunctions } = await mermaid.render(id, chart);
        if (!current || root === null) return;
        root.innerHTML = '<div part="diagram">' + svg + '</div>';
        const box = root.firstElementChild;
        if (box !== null) bindFunctions?.(box);
        setResult({ key, status: { state: 'done' } });
      } catch (e) {
        if (current) setResult({ key, status: { state: 'failed', error: failureText(e) } });
      }
    });
    queue = job;
    return () => {
      current = false;
      if (root !== null) root.innerHTML = '';
    };
  }, [chart, isDark, id, key]);

  return (
    <div className="quor-mermaid my-3" data-testid="mermaid-diagram" data-state={status.state}>
      {status.state === 'rendering' && (
        <div className="text-xs text-[var(--muted-foreground)]">Rendering diagram...</div>
      )}
      {status.state === 'failed' && (
        <div className="rounded border border-[var(--destructive)] p-3 text-sm">
          <div className="font-semibold text-[var(--destructive)]">Mermaid diagram failed to render</div>
          <pre className="my-2 overflow-x-auto text-xs">
            <code>{chart}</code>
          </pre>
          <div className="text-xs text-[var(--muted-foreground)]">{status.error}</div>
        </div>
      )}
      <div
        ref={host}
        style={{ display: status.state === 'failed' ? 'none' : undefined }}
        className="overflow-x-auto"
      />
    </div>
  );
}
