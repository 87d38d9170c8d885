// Stands in for the terminal tile on the test page: starts the pane's session
// the way a terminal pane does (create_session, the session id into the tabs
// store, signal_channel_ready; kill_session when the tile goes), so that the
// test sees the tabs drive real sessions. It shows the session's output as text.
import { useEffect, useRef, useState } from 'react';
import { commandBindings, createChannel, type TerminalEvent } from '../../src/bridge';
import { useTabsStore } from '../../src/tabs/tabs-store';
import type { TerminalViewProps } from '../../src/terminal/TerminalView';

export type { TerminalViewProps };

export function TerminalView({ workspaceId, paneId, cwd, isVisible }: TerminalViewProps) {
  const [text, setText] = useState('');
  const started = useRef(false);
  const session = useRef<string | null>(null);
  const gone = useRef(false);
  useEffect(() => {
    gone.current = false;
    return () => {
      gone.current = true;
      if (session.current !== null) void commandBindings.killSession(session.current);
      session.current = null;
    };
  }, []);
  useEffect(() => {
    if (!isVisible || started.current) return;
    started.current = true;
    const decoder = new TextDecoder();
    const channel = createChannel<TerminalEvent>((event) => {
      if (event.type === 'Output')
        setText((t) => (t + decoder.decode(Uint8Array.from(event.data))).slice(-2000));
    });
    void commandBindings.createSession(workspaceId, 80, 24, cwd, null, null, channel).then((r) => {
      if (r.status !== 'ok') {
        setText('Terminal error: ' + r.error);
        return;
      }
      // A tile that went while its session was starting ends it at once.
      if (gone.current) {
        void commandBindings.killSession(r.data);
        return;
      }
      session.current = r.data;
      useTabsStore.getState().setPaneSessionId(paneId, r.data);
      void commandBindings.signalChannelReady(r.data);
    });
  }, [isVisible, workspaceId, paneId, cwd]);
  return (
    <pre data-pane-id={paneId} className="h-full overflow-hidden p-2 text-xs text-zinc-300">
      {text}
    </pre>
  );
}
