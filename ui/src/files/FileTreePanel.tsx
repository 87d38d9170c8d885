// The file tree of the workspace's folder; a placeholder until it is built.
export interface FileTreePanelProps {
  rootPath: string;
  /** The repository whose status decorates the tree: always the project's folder. */
  repoPath: string;
}

export function FileTreePanel({ rootPath, repoPath }: FileTreePanelProps) {
  return <div data-testid="file-tree-panel" data-root={rootPath} data-repo={repoPath} />;
}
