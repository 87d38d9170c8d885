// A terminal pane's life inside its view: created the first time the view
// shows with a size, one creation at a time page-wide, kept while hidden,
// disposed (its session ended) when the view goes.
import type { SearchAddon } from '@xterm/addon-search';
import { useCallback, useEffect, useRef, useState, type RefObject } from 'react';
import { useTabsStore } from '../tabs/tabs-store';
import { shellLineShadows } from './shell-line-shadow';
import { enqueueTerminalCreation } from './terminal-creation-queue';
import { createKeyPressGuard, handleTerminalKey } from './terminal-key-handler';
import { terminalModeTrackers } from './terminal-mode-tracker';
import { TerminalRegistry } from './terminal-registry';
import {
  createTerminalPane,
  sendToSession,
  type StartedElsewhere,
  type TerminalPaneHandle,
} from './terminal-pane';

export interface TerminalPaneState {
  /** Attach to the element the terminal lives in. */
  containerRef: RefObject<HTMLDivElement | null>;
  /** Why the pane has no terminal, or null. */
  error: string | null;
  /** The terminal's search addon once it exists, for the find bar. */
  searchAddon: SearchAddon | null;
  /** The session id once the session exists. */
  sessionId: string | null;
  /** The folders, when the shell started elsewhere than asked because the asked one is gone. */
  startedElsewhere: StartedElsewhere | null;
  /** The view registers here the function that opens its find bar. */
  setOpenFindBar(open: () => void): void;
}

/** True while the keyboard is in a field or a dialog the user is working in. */
function focusIsTaken(): boolean {
  const active = document.activeElement;
  // An open modal dialog holds the keyboard even when nothing in it has focus.
  if (document.querySelector('[aria-modal="true"]') !== null) return true;
  if (!(active instanceof HTMLElement) || active === document.body || active.closest('.xterm') !== null)
    return false;
  return active.closest('input, textarea, select, [contenteditable], [role="dialog"]') !== null;
}

function hasSize(element: HTMLElement): boolean {
  return element.clientWidth > 0 && element.clientHeight > 0;
}

export function useTerminalPane(
  workspaceId: string,
  paneId: string,
  isVisible: boolean,
  cwd: string | null,
  presetId: string | null,
): TerminalPaneState {
  const containerRef = useRef<HTMLDivElement | null>(null);
  const handleRef = useRef<TerminalPaneHandle | null>(null);
  const attemptRef = useRef<{ cancelled: boolean } | null>(null);
  const openFindBarRef = useRef<() => void>(() => {});
  const startRef = useRef({ workspaceId, paneId, cwd, presetId });
  const [error, setError] = useState<string | null>(null);
  const [searchAddon, setSearchAddon] = useState<SearchAddon | null>(null);
  const [sessionId, setSessionId] = useState<string | null>(null);
  const [startedElsewhere, setStartedElsewhere] = useState<StartedElsewhere | null>(null);

  useEffect(() => {
    startRef.current = { workspaceId, paneId, cwd, presetId };
  }, [workspaceId, paneId, cwd, presetId]);

  useEffect(() => {
    if (!isVisible) {
      if (attemptRef.current !== null) attemptRef.current.cancelled = true;
      attemptRef.current = null;
      return;
    }
    const live = handleRef.current;
    if (live !== null) {
      live.addons.fit.fit();
      const frame = requestAnimationFrame(() =>
        live.terminal.refresh(0, Math.max(0, live.terminal.rows - 1)),
      );
      return () => cancelAnimationFrame(frame);
    }
    const container = containerRef.current;
    if (attemptRef.current !== null || container === null) return;
    const attempt = { cancelled: false };
    attemptRef.current = attempt;

    const begin = () => {
      const start = startRef.current;
      enqueueTerminalCreation(
        () =>
          createTerminalPane(container, start.workspaceId, start.cwd, start.presetId, (terminal) => {
            // Focused as soon as it can take keys, so typing right after a split reaches it.
            if (useTabsStore.getState().focusedPaneId === start.paneId && !focusIsTaken()) terminal.focus();
          }),
        () => attempt.cancelled,
      ).then(
        (handle) => {
          if (handle === null) return;
          if (attempt.cancelled) {
            handle.dispose();
            return;
          }
          attemptRef.current = null;
          handleRef.current = handle;
          const id = handle.sessionId;
          const ownKeys = createKeyPressGuard();
          handle.terminal.attachCustomKeyEventHandler(
            (event) =>
              ownKeys(event) &&
              handleTerminalKey(event, {
                sessionId: id,
                tracker: terminalModeTrackers.get(id),
                model: shellLineShadows.get(id),
                openFindBar: () => openFindBarRef.current(),
                send: (bytes) => sendToSession(id, bytes),
              }),
          );
          TerminalRegistry.setFindBarOpener(id, () => openFindBarRef.current());
          setSearchAddon(handle.addons.search);
          setSessionId(id);
          void handle.startedElsewhere.then((moved) => {
            if (handleRef.current === handle) setStartedElsewhere(moved);
          });
          useTabsStore.getState().setPaneSessionId(start.paneId, id);
          if (useTabsStore.getState().focusedPaneId === start.paneId && !focusIsTaken())
            handle.terminal.focus();
        },
        (failure: unknown) => {
          if (attempt.cancelled) return;
          attemptRef.current = null;
          setError(String(failure));
        },
      );
    };

    if (hasSize(container)) {
      begin();
      return;
    }
    const observer = new ResizeObserver(() => {
      if (attempt.cancelled || !hasSize(container)) return;
      observer.disconnect();
      begin();
    });
    observer.observe(container);
    return () => observer.disconnect();
  }, [isVisible]);

  useEffect(
    () => () => {
      if (attemptRef.current !== null) attemptRef.current.cancelled = true;
      attemptRef.current = null;
      handleRef.current?.dispose();
      handleRef.current = null;
    },
    [],
  );

  const setOpenFindBar = useCallback((open: () => void) => {
    openFindBarRef.current = open;
  }, []);

  return { containerRef, error, searchAddon, sessionId, startedElsewhere, setOpenFindBar };
}
