ALTER TABLE settings DROP COLUMN terminal_ai_privacy_acknowledged;
ALTER TABLE settings DROP COLUMN terminal_ai_base_url;
ALTER TABLE settings DROP COLUMN terminal_ai_model;
ALTER TABLE settings DROP COLUMN terminal_ai_provider;
ALTER TABLE settings DROP COLUMN terminal_ai_auto_trigger;
ALTER TABLE settings DROP COLUMN terminal_ai_enabled;
