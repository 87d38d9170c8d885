ALTER TABLE settings ADD COLUMN command_history_enabled INTEGER NOT NULL DEFAULT 1;
