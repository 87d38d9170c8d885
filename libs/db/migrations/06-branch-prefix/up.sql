ALTER TABLE settings ADD COLUMN git_branch_prefix TEXT NOT NULL DEFAULT '';
