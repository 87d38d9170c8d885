-- Who signed in; the tokens themselves live in the credential store.
CREATE TABLE auth_tokens (
  user_id TEXT PRIMARY KEY NOT NULL,
  email TEXT,
  token_expiry INTEGER,
  device_id TEXT NOT NULL,
  created_at INTEGER NOT NULL DEFAULT (strftime('%s', 'now'))
);
