// The frame the AI overlays float in: under the cursor of the session's
// terminal (placed once, when it mounts), in the terminal's font, closed by
// a press outside it. The press is caught in the capture phase: the terminal
// stops the events it handles itself.
import { useEffect, useRef, useState, type ReactNode } from 'react';
import { cursorCell, placePopup, type PopupPlace } from '../completion/placement';
import { useSettingsStore } from '../settings/settings-store';
import { fontFamilyFor } from '../terminal/terminal-appearance';
import { TerminalRegistry } from '../terminal/terminal-registry';

export const kTerminalOverlayWidth = 560;

function place(sessionId: string | null, flipHeight: number): PopupPlace {
  const terminal = sessionId === null ? null : TerminalRegistry.getEntry(sessionId)?.terminal;
  const cell = terminal ? cursorCell(terminal) : null;
  return placePopup(cell, window.innerWidth, window.innerHeight, kTerminalOverlayWidth, flipHeight);
}

export function TerminalOverlayFrame({
  sessionId,
  flipHeight,
  testId,
  onOutsidePress,
  children,
}: {
  sessionId: string | null;
  /** Below the cursor's row unless this much height does not fit there. */
  flipHeight: number;
  testId: string;
  onOutsidePress: () => void;
  children: ReactNode;
}) {
  const fontFamily = useSettingsStore((x) => x.terminalFontFamily);
  const fontSize = useSettingsStore((x) => x.terminalFontSize);
  const root = useRef<HTMLDivElement>(null);
  const [where] = useState(() => place(sessionId, flipHeight));
  const outside = useRef(onOutsidePress);
  useEffect(() => {
    outside.current = onOutsidePress;
  });
  useEffect(() => {
    const down = (e: MouseEvent) => {
      if (root.current !== null && !root.current.contains(e.target as Node)) outside.current();
    };
    document.addEventListener('mousedown', down, true);
    return () => document.removeEventListener('mousedown', down, true);
  }, []);
  return (
    <div
      ref={root}
      data-testid={testId}
      className="fixed z-[60] flex flex-col overflow-hidden rounded-md border border-[var(--border)] bg-[var(--popover)] text-[var(--popover-foreground)] shadow-lg"
      style={{
        left: where.left,
        top: where.top,
        bottom: where.bottom,
        width: kTerminalOverlayWidth,
        maxWidth: 'calc(100vw - 16px)',
        maxHeight: where.maxHeight,
        fontFamily: fontFamilyFor(fontFamily),
        fontSize,
      }}
    >
      {children}
    </div>
  );
}
