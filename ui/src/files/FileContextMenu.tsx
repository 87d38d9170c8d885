// The menu of one path, the same in the tree and in the search results.
import { useRef } from 'react';
import { createPortal } from 'react-dom';
import { refuseNonUtf8 } from '../app/non-utf8';
import { useDismiss } from '../dialog/use-dismiss';
import { fileOpenActions } from './file-open-actions';

export interface MenuAt {
  path: string;
  x: number;
  y: number;
  /** The name on disk is not UTF-8: `path` only shows it, and every item says so instead. */
  nonUtf8?: boolean;
}

const kItem = 'block w-full rounded px-2 py-1 text-left hover:bg-[var(--accent)]';

export function FileContextMenu({ at, onClose }: { at: MenuAt; onClose(): void }) {
  const ref = useRef<HTMLDivElement>(null);
  useDismiss(true, ref, onClose);
  const run = (action: (path: string) => void) => () => {
    onClose();
    if (at.nonUtf8 === true) refuseNonUtf8(at.path);
    else action(at.path);
  };
  return createPortal(
    <div
      ref={ref}
      role="menu"
      aria-label="File actions"
      style={{ position: 'fixed', left: Math.min(at.x, window.innerWidth - 200), top: at.y, width: 190 }}
      className="z-50 rounded border border-[var(--border)] bg-[var(--popover)] p-1 text-xs text-[var(--popover-foreground)] shadow-lg"
    >
      <button type="button" role="menuitem" className={kItem} onClick={run(fileOpenActions.openInEditor)}>
        Open in Editor
      </button>
      <hr className="my-1 border-[var(--border)]" />
      <button
        type="button"
        role="menuitem"
        className={kItem}
        onClick={run(fileOpenActions.revealInFileManager)}
      >
        Reveal in File Manager
      </button>
      <button type="button" role="menuitem" className={kItem} onClick={run(fileOpenActions.copyPath)}>
        Copy Path
      </button>
    </div>,
    document.body,
  );
}
