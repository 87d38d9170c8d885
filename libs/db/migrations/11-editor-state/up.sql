CREATE TABLE editor_state (
  id INTEGER PRIMARY KEY CHECK (id = 1),
  open_files TEXT NOT NULL DEFAULT '[]',
  active_file TEXT,
  cursor_positions TEXT NOT NULL DEFAULT '{}',
  pinned_files TEXT NOT NULL DEFAULT '[]',
  updated_at TEXT NOT NULL DEFAULT (datetime('now'))
);
INSERT INTO editor_state (id) VALUES (1);
