// One terminal tile of a split layout.
export interface TerminalViewProps {
  workspaceId: string;
  paneId: string;
  cwd: string | null;
  presetId: string | null;
  isVisible: boolean;
}

export function TerminalView({ paneId, isVisible }: TerminalViewProps) {
  return <div data-pane-id={paneId} style={isVisible ? undefined : { display: 'none' }} />;
}
