CREATE TABLE IF NOT EXISTS terminal_sessions (
  pane_id TEXT PRIMARY KEY NOT NULL,
  workspace_id TEXT NOT NULL,
  cwd TEXT NOT NULL,
  cols INTEGER NOT NULL DEFAULT 80,
  rows INTEGER NOT NULL DEFAULT 24,
  started_at TEXT NOT NULL,
  ended_at TEXT,
  exit_code INTEGER,
  is_alive INTEGER NOT NULL DEFAULT 1
);
CREATE INDEX IF NOT EXISTS terminal_sessions_workspace_id_idx ON terminal_sessions(workspace_id);
