CREATE TABLE device_metadata (
  key TEXT PRIMARY KEY NOT NULL,
  value TEXT NOT NULL
);
