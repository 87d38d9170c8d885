// The command palette: a filtered list of the palette actions. Its fuzzy
// matching and groups come with the key-bindings work.
import { useState } from 'react';
import { analytics } from '../analytics/analytics';
import { buildKeyActionContext } from '../app/global-keys';
import { paletteActions, type PaletteAction } from './palette-actions';

export interface CommandPaletteProps {
  open: boolean;
  onOpenChange(open: boolean): void;
}

export function CommandPalette({ open, onOpenChange }: CommandPaletteProps) {
  if (!open) return null;
  return <PaletteBody onOpenChange={onOpenChange} />;
}

function PaletteBody({ onOpenChange }: Pick<CommandPaletteProps, 'onOpenChange'>) {
  const [filter, setFilter] = useState('');
  const needle = filter.trim().toLowerCase();
  const shown = paletteActions.filter(
    (a) => needle === '' || a.label.toLowerCase().includes(needle) || a.id.includes(needle),
  );
  const run = (action: PaletteAction) => {
    onOpenChange(false);
    analytics.track('command_palette_action', { action_id: action.id });
    action.execute(buildKeyActionContext());
  };
  return (
    <div
      className="fixed inset-0 z-40 flex justify-center bg-black/40 pt-24"
      onClick={() => onOpenChange(false)}
    >
      <div
        role="dialog"
        aria-label="Command palette"
        onClick={(e) => e.stopPropagation()}
        className="flex max-h-[420px] w-[560px] flex-col overflow-hidden rounded-[var(--radius)] border border-[var(--border)] bg-[var(--popover)] text-sm text-[var(--popover-foreground)] shadow-xl"
      >
        <input
          autoFocus
          aria-label="Type a command"
          placeholder="Type a command…"
          value={filter}
          onChange={(e) => setFilter(e.target.value)}
          onKeyDown={(e) => {
            if (e.key === 'Escape') onOpenChange(false);
            if (e.key === 'Enter' && shown[0] !== undefined) run(shown[0]);
          }}
          className="border-b border-[var(--border)] bg-transparent px-3 py-2 outline-none"
        />
        <ul className="overflow-y-auto py-1">
          {shown.map((a) => (
            <li key={a.id}>
              <button
                type="button"
                onClick={() => run(a)}
                className={`flex w-full px-3 py-1.5 text-left hover:bg-[var(--accent)] ${a.destructive ? 'text-[var(--destructive)]' : ''}`}
              >
                <span className="flex-1">{a.label}</span>
                {a.shortcut !== undefined && (
                  <span className="text-[var(--muted-foreground)]">{a.shortcut}</span>
                )}
              </button>
            </li>
          ))}
        </ul>
      </div>
    </div>
  );
}
