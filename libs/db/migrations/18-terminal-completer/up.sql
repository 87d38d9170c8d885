ALTER TABLE settings ADD COLUMN terminal_completer_enabled INTEGER NOT NULL DEFAULT 1;
ALTER TABLE settings ADD COLUMN terminal_completer_llm_source INTEGER NOT NULL DEFAULT 0;
