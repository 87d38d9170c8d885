// The warning dot at the end of a project row when the folder's setup needs
// attention, and the popover listing what it needs.
import { useEffect, useRef, useState } from 'react';
import { groupByCategory, runAction } from '../add-project/SetupReview';
import { commandBindings, type SetupRecommendation } from '../bridge';
import { Floating } from './Floating';
import { useDismiss } from '../dialog/use-dismiss';
import { ownEntry } from '../app/own-entry';

const priorityLook: Record<string, { dot: string; label: string }> = {
  required: { dot: 'bg-[var(--destructive)]', label: 'Required' },
  recommended: { dot: 'bg-[var(--warning)]', label: 'Recommended' },
};
const optionalLook = { dot: 'bg-[var(--muted-foreground)]', label: 'Optional' };

export function SetupIssues({ folder }: { folder: string }) {
  const [found, setFound] = useState<{ folder: string; items: SetupRecommendation[] } | null>(null);
  const items = found?.folder === folder ? found.items : [];
  // The dot the popover hangs from while it is open.
  const [anchor, setAnchor] = useState<HTMLElement | null>(null);
  const open = anchor !== null;
  const box = useRef<HTMLDivElement>(null);
  useDismiss(open, box, () => setAnchor(null));

  useEffect(() => {
    let current = true;
    void commandBindings.detectSetup(folder).then((answer) => {
      if (!current) return;
      if (answer.status === 'ok') setFound({ folder, items: answer.data });
      else console.warn('[sidebar] detect_setup failed:', answer.error);
    });
    return () => {
      current = false;
    };
  }, [folder]);

  if (items.length === 0) return null;
  return (
    <div className="ml-auto flex shrink-0 items-center">
      <button
        type="button"
        aria-label="Setup issues detected — click to view"
        title="Setup issues detected — click to view"
        className="size-2 rounded-full bg-[var(--warning)]"
        // A press on the dot itself toggles; it is not a press outside.
        onMouseDown={(e) => e.stopPropagation()}
        onClick={(e) => {
          e.stopPropagation();
          setAnchor(open ? null : e.currentTarget);
        }}
      />
      {open && (
        <Floating
          ref={box}
          anchor={anchor}
          place="below"
          widthPx={288}
          role="dialog"
          label="Setup issues detected"
          className="p-3"
        >
          <div className="mb-2 font-medium">Setup issues detected</div>
          {groupByCategory(items).map(([category, group]) => (
            <section key={category} className="mb-2">
              <h4 className="mb-1 text-[10px] tracking-wide text-[var(--muted-foreground)] uppercase">
                {category}
              </h4>
              <ul>
                {group.map((item, i) => {
                  const look = ownEntry(priorityLook, item.priority) ?? optionalLook;
                  return (
                    <li key={i} className="mb-1.5">
                      <div className="flex items-center gap-1.5">
                        <span
                          title={look.label}
                          aria-label={look.label}
                          className={`size-2 rounded-full ${look.dot}`}
                        />
                        <span className="font-medium">{item.title}</span>
                      </div>
                      <p className="text-[var(--muted-foreground)]">{item.description}</p>
                      {item.action !== null && item.action !== '' && (
                        <button
                          type="button"
                          className="mt-1 rounded border border-[var(--border)] px-1.5 py-0.5"
                          onClick={() => void runAction(item.action ?? '')}
                        >
                          {'Run: ' + item.action}
                        </button>
                      )}
                    </li>
                  );
                })}
              </ul>
            </section>
          ))}
        </Floating>
      )}
    </div>
  );
}
