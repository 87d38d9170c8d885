CREATE TABLE chat_sessions (
  id TEXT PRIMARY KEY NOT NULL,
  title TEXT,
  provider_id TEXT NOT NULL DEFAULT 'anthropic',
  model TEXT,
  created_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,
  updated_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP
);

CREATE TABLE chat_messages (
  id TEXT PRIMARY KEY NOT NULL,
  session_id TEXT NOT NULL,
  parent_message_id TEXT,
  role TEXT NOT NULL CHECK (role IN ('user', 'assistant', 'system', 'tool')),
  kind TEXT NOT NULL CHECK (kind IN ('text', 'tool_call', 'tool_result')),
  status TEXT NOT NULL CHECK (status IN ('pending', 'streaming', 'pending-approval', 'approved', 'rejected', 'running', 'complete', 'error', 'cancelled')),
  content TEXT,
  tool_call_id TEXT,
  tool_name TEXT,
  tool_input_json TEXT,
  tool_result_json TEXT,
  error TEXT,
  created_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,
  updated_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP
);

CREATE INDEX idx_chat_messages_session_created
  ON chat_messages(session_id, created_at);
CREATE INDEX idx_chat_messages_status
  ON chat_messages(status);

CREATE TABLE mcp_servers (
  id TEXT PRIMARY KEY NOT NULL,
  name TEXT NOT NULL,
  command TEXT NOT NULL,
  args_json TEXT NOT NULL DEFAULT '[]',
  env_json TEXT NOT NULL DEFAULT '{}',
  enabled INTEGER NOT NULL DEFAULT 1,
  created_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,
  updated_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP
);
