// The View mode's say over the file's own scripts, at the end of the mode bar.
import { useViewScriptsStore } from './view-scripts-store';

export function ViewScriptsControl({ path }: { path: string }) {
  const allowed = useViewScriptsStore((s) => s.allowed.has(path));
  const setAllowed = useViewScriptsStore((s) => s.setAllowed);
  return (
    <span className="quor-view-scripts" data-testid="view-scripts" data-allowed={allowed}>
      <span>{allowed ? 'Scripts allowed' : 'Scripts blocked'}</span>
      <button type="button" onClick={() => setAllowed(path, !allowed)}>
        {allowed ? 'Block scripts' : 'Allow scripts for this file'}
      </button>
    </span>
  );
}
