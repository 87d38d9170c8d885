// The open palette: every action in its group, filtered by cmdk's fuzzy
// scoring of "id label", the keyboard selection wrapping at both ends.
// The groups are ordered here by their best match: cmdk orders the items
// inside a group but leaves the groups where they were, so "git" would put
// Split Right (g…i…t) first and Enter would split a pane.
import { Command, defaultFilter } from 'cmdk';
import { useState } from 'react';
import { analytics } from '../analytics/analytics';
import { ModalDialog } from '../dialog/ModalDialog';
import { paletteActions, type PaletteAction, type PaletteGroup } from './palette-actions';
import { useKeybindingsStore } from './keybindings-store';
import { buildPaletteContext } from './palette-context';
import { PaletteIcon } from './palette-icons';

export interface PaletteBodyProps {
  onOpenChange(open: boolean): void;
  onToggleResourceMonitor?: () => void;
}

const groups: PaletteGroup[] = [...new Set(paletteActions.map((a) => a.group))];

const itemValue = (a: PaletteAction) => `${a.id} ${a.label}`;

/** The groups, best match first; ties (and an empty search) keep their order. */
function groupsFor(search: string): PaletteGroup[] {
  if (search === '') return groups;
  const best = new Map(
    groups.map((g) => [
      g,
      Math.max(
        ...paletteActions.filter((a) => a.group === g).map((a) => defaultFilter(itemValue(a), search)),
      ),
    ]),
  );
  return [...groups].sort((a, b) => (best.get(b) ?? 0) - (best.get(a) ?? 0));
}

export default function PaletteBody({ onOpenChange, onToggleResourceMonitor }: PaletteBodyProps) {
  // The key shown is the one that runs the action: the user's own when set.
  const bindings = useKeybindingsStore((s) => s.bindings);
  const [search, setSearch] = useState('');
  const shortcutOf = (a: PaletteAction) =>
    bindings.find((b) => b.actionId === a.id)?.customBinding ?? a.shortcut;
  const run = (action: PaletteAction) => {
    onOpenChange(false);
    analytics.track('command_palette_action', { action_id: action.id });
    action.execute(buildPaletteContext(onToggleResourceMonitor));
  };
  return (
    <ModalDialog
      open
      onClose={() => onOpenChange(false)}
      label="Command Palette"
      className="fixed top-[25vh] left-1/2 w-[480px] max-w-[90vw] -translate-x-1/2 overflow-hidden p-0!"
    >
      <Command loop label="Type a command" className="flex flex-col">
        <Command.Input
          autoFocus
          value={search}
          onValueChange={setSearch}
          placeholder="Type a command..."
          className="border-b border-[var(--border)] bg-transparent px-3 py-2.5 text-sm outline-none placeholder:text-[var(--muted-foreground)]"
        />
        <Command.List className="max-h-[300px] overflow-y-auto p-1">
          <Command.Empty className="px-3 py-4 text-center text-[var(--muted-foreground)]">
            No matching actions
          </Command.Empty>
          {groupsFor(search).map((group) => (
            <Command.Group
              key={group}
              heading={group}
              className="[&_[cmdk-group-heading]]:px-2 [&_[cmdk-group-heading]]:pt-2 [&_[cmdk-group-heading]]:pb-1 [&_[cmdk-group-heading]]:text-[0.65rem] [&_[cmdk-group-heading]]:font-semibold [&_[cmdk-group-heading]]:tracking-wide [&_[cmdk-group-heading]]:text-[var(--muted-foreground)] [&_[cmdk-group-heading]]:uppercase"
            >
              {paletteActions
                .filter((a) => a.group === group)
                .map((a) => (
                  <Command.Item
                    key={a.id}
                    value={itemValue(a)}
                    onSelect={() => run(a)}
                    className={`flex cursor-pointer items-center gap-2 rounded px-2 py-1.5 data-[selected=true]:bg-[var(--accent)] ${a.destructive ? 'text-[var(--destructive)]' : ''}`}
                  >
                    <PaletteIcon id={a.id} />
                    <span className="flex-1">{a.label}</span>
                    {shortcutOf(a) !== undefined && (
                      <kbd className="font-mono text-xs text-[var(--muted-foreground)]">{shortcutOf(a)}</kbd>
                    )}
                  </Command.Item>
                ))}
            </Command.Group>
          ))}
        </Command.List>
      </Command>
    </ModalDialog>
  );
}
