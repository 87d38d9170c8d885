ALTER TABLE settings ADD COLUMN terminal_scrollback_lines INTEGER NOT NULL DEFAULT 5000;
