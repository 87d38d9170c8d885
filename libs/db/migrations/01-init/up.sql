-- Projects, their workspaces and the single settings row.
CREATE TABLE IF NOT EXISTS projects (
  id TEXT PRIMARY KEY NOT NULL,
  main_repo_path TEXT NOT NULL,
  name TEXT NOT NULL,
  color TEXT NOT NULL,
  tab_order INTEGER,
  last_opened_at INTEGER NOT NULL,
  created_at INTEGER NOT NULL,
  config_toast_dismissed INTEGER,
  default_branch TEXT,
  workspace_base_branch TEXT,
  github_owner TEXT,
  branch_prefix_mode TEXT,
  branch_prefix_custom TEXT,
  worktree_base_dir TEXT,
  hide_image INTEGER,
  icon_url TEXT,
  neon_project_id TEXT,
  default_app TEXT
);
CREATE INDEX IF NOT EXISTS projects_main_repo_path_idx ON projects(main_repo_path);
CREATE INDEX IF NOT EXISTS projects_last_opened_at_idx ON projects(last_opened_at);

CREATE TABLE IF NOT EXISTS workspaces (
  id TEXT PRIMARY KEY NOT NULL,
  project_id TEXT NOT NULL REFERENCES projects(id) ON DELETE CASCADE,
  worktree_id TEXT,
  type TEXT NOT NULL,
  branch TEXT NOT NULL,
  name TEXT NOT NULL,
  tab_order INTEGER NOT NULL,
  created_at INTEGER NOT NULL,
  updated_at INTEGER NOT NULL,
  last_opened_at INTEGER NOT NULL,
  is_unread INTEGER DEFAULT 0,
  is_unnamed INTEGER DEFAULT 0,
  deleting_at INTEGER,
  port_base INTEGER,
  section_id TEXT
);
CREATE INDEX IF NOT EXISTS workspaces_project_id_idx ON workspaces(project_id);
CREATE INDEX IF NOT EXISTS workspaces_last_opened_at_idx ON workspaces(last_opened_at);

CREATE TABLE IF NOT EXISTS settings (
  id INTEGER PRIMARY KEY DEFAULT 1,
  last_active_workspace_id TEXT,
  terminal_presets TEXT,
  terminal_presets_initialized INTEGER,
  confirm_on_quit INTEGER,
  terminal_link_behavior TEXT,
  terminal_persistence INTEGER DEFAULT 1,
  terminal_font_family TEXT,
  terminal_font_size INTEGER,
  show_resource_monitor INTEGER
);
