ALTER TABLE settings DROP COLUMN terminal_completer_llm_source;
ALTER TABLE settings DROP COLUMN terminal_completer_enabled;
