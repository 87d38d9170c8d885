// How the sidebar's three sections share its height.
import type { SidebarSection } from '../settings/settings-store';
import type { SectionHeights } from './sidebar-store';

export const kSections: { key: SidebarSection; title: string }[] = [
  { key: 'projects', title: 'Projects' },
  { key: 'git', title: 'Git changes' },
  { key: 'filetree', title: 'Files' },
];

/** A collapsed section is its header alone, in pixels. */
export const kCollapsedSectionPx = 24;
/** An expanded section is never lower than this, in pixels. */
export const kMinSectionPx = 72;

export type SectionSize = { kind: 'collapsed' } | { kind: 'fill' } | { kind: 'preferred'; height: number };

export type Collapsed = Record<SidebarSection, boolean>;

/** The last expanded section in display order; null when all are collapsed. */
export function lastExpanded(collapsed: Collapsed): SidebarSection | null {
  const open = kSections.filter((s) => !collapsed[s.key]);
  return open.at(-1)?.key ?? null;
}

export function sectionSize(key: SidebarSection, collapsed: Collapsed, heights: SectionHeights): SectionSize {
  if (collapsed[key]) return { kind: 'collapsed' };
  // Files comes last, so whenever it is expanded it is the one that fills.
  if (key === 'filetree' || key === lastExpanded(collapsed)) return { kind: 'fill' };
  return { kind: 'preferred', height: heights[key] };
}

/** An expanded section that is not the last expanded one has a resize handle below it. */
export function hasResizeHandle(key: SidebarSection, collapsed: Collapsed): boolean {
  return !collapsed[key] && key !== lastExpanded(collapsed);
}

/** The tallest a section may be dragged: what the others leave of the container, never under the minimum. */
export function maxSectionHeight(key: SidebarSection, containerPx: number, collapsed: Collapsed): number {
  let others = 0;
  for (const s of kSections)
    if (s.key !== key) others += collapsed[s.key] ? kCollapsedSectionPx : kMinSectionPx;
  return Math.max(kMinSectionPx, containerPx - others);
}

export function clampSectionHeight(height: number, max: number): number {
  return Math.min(max, Math.max(kMinSectionPx, height));
}
