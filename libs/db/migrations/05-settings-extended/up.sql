ALTER TABLE settings ADD COLUMN theme TEXT DEFAULT 'dark';
ALTER TABLE settings ADD COLUMN file_open_mode TEXT DEFAULT 'new-tab';
