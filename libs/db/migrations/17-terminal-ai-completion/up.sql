ALTER TABLE settings ADD COLUMN terminal_ai_enabled INTEGER DEFAULT 0;
ALTER TABLE settings ADD COLUMN terminal_ai_auto_trigger INTEGER DEFAULT 1;
ALTER TABLE settings ADD COLUMN terminal_ai_provider TEXT DEFAULT 'anthropic';
ALTER TABLE settings ADD COLUMN terminal_ai_model TEXT DEFAULT 'claude-haiku-4-5-20251001';
ALTER TABLE settings ADD COLUMN terminal_ai_base_url TEXT;
ALTER TABLE settings ADD COLUMN terminal_ai_privacy_acknowledged INTEGER DEFAULT 0;
