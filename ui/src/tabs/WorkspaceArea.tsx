// The workspace's tabs and their split layouts.
export function WorkspaceArea() {
  return <div className="flex-1" data-region="workspace-area" />;
}
