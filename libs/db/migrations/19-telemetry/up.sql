ALTER TABLE settings ADD COLUMN anonymous_id TEXT;
-- NULL means the user has not decided yet. Rows that existed before this
-- migration keep NULL too, so those users are asked: consent is never assumed.
ALTER TABLE settings ADD COLUMN telemetry_enabled INTEGER;
