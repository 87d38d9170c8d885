ALTER TABLE settings ADD COLUMN notification_sounds_muted INTEGER DEFAULT 0;
ALTER TABLE settings ADD COLUMN notification_volume INTEGER DEFAULT 100;
