// The workspace sidebar's region; its projects, git and file sections grow here.
import { useSettingsStore } from '../settings/settings-store';
import { useSidebarStart } from './sidebar-start';
import { useSidebarStore } from './sidebar-store';

export function WorkspaceSidebar() {
  useSidebarStart();
  const isOpen = useSidebarStore((s) => s.isOpen);
  const width = useSidebarStore((s) => s.width);
  const side = useSettingsStore((s) => s.sidebarSide);
  if (!isOpen) return null;
  return (
    <aside
      data-region="sidebar"
      aria-label="Sidebar"
      style={{ width }}
      className={`h-full shrink-0 border-[var(--border)] bg-[var(--sidebar)] ${side === 'right' ? 'border-l' : 'border-r'}`}
    />
  );
}
