// The project rows, dragged into a new order.
import {
  closestCenter,
  DndContext,
  PointerSensor,
  useSensor,
  useSensors,
  type DragEndEvent,
} from '@dnd-kit/core';
import { SortableContext, verticalListSortingStrategy } from '@dnd-kit/sortable';
import type { MouseEvent } from 'react';
import { dropProject } from './ProjectList';
import { ProjectRow } from './ProjectRow';
import type { ProjectItem } from './sidebar-store';

/** A drag starts only after the pointer moved this far, in pixels, so clicks stay clicks. */
const kDragStartPx = 5;

function onDragEnd({ active, over }: DragEndEvent): void {
  dropProject(String(active.id), over === null ? null : String(over.id));
}

export default function SortableProjects({
  projects,
  selectedId,
  onContextMenu,
}: {
  projects: ProjectItem[];
  selectedId: string | null;
  onContextMenu: (e: MouseEvent, project: ProjectItem) => void;
}) {
  const sensors = useSensors(useSensor(PointerSensor, { activationConstraint: { distance: kDragStartPx } }));
  return (
    <DndContext sensors={sensors} collisionDetection={closestCenter} onDragEnd={onDragEnd}>
      <SortableContext items={projects.map((p) => p.id)} strategy={verticalListSortingStrategy}>
        <ul aria-label="Projects">
          {projects.map((p) => (
            <ProjectRow key={p.id} project={p} selected={p.id === selectedId} onContextMenu={onContextMenu} />
          ))}
        </ul>
      </SortableContext>
    </DndContext>
  );
}
