// The workspace sidebar's region; its projects, git and file sections grow here.
import { useSidebarStore } from './sidebar-store';

export function WorkspaceSidebar() {
  const isOpen = useSidebarStore((s) => s.isOpen);
  const width = useSidebarStore((s) => s.width);
  if (!isOpen) return null;
  return (
    <aside
      data-region="sidebar"
      aria-label="Sidebar"
      style={{ width }}
      className="h-full shrink-0 border-[var(--border)] bg-[var(--sidebar)] ltr:border-r rtl:border-l"
    />
  );
}
