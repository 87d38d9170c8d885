ALTER TABLE settings ADD COLUMN sidebar_side TEXT DEFAULT 'left';
ALTER TABLE settings ADD COLUMN sidebar_collapsed_projects INTEGER DEFAULT 0;
ALTER TABLE settings ADD COLUMN sidebar_collapsed_git INTEGER DEFAULT 0;
ALTER TABLE settings ADD COLUMN sidebar_collapsed_filetree INTEGER DEFAULT 0;
