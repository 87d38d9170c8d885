ALTER TABLE settings DROP COLUMN telemetry_enabled;
ALTER TABLE settings DROP COLUMN anonymous_id;
