// File search over the workspace's folder; a placeholder until it is built.
// It tells its parent whether a search is active, which hides the tree.
export interface FileSearchPanelProps {
  rootPath: string;
  onSearchActiveChange(active: boolean): void;
}

export function FileSearchPanel({ rootPath }: FileSearchPanelProps) {
  return <div data-testid="file-search-panel" data-root={rootPath} />;
}
