DROP TABLE IF EXISTS mcp_servers;
DROP INDEX IF EXISTS idx_chat_messages_status;
DROP INDEX IF EXISTS idx_chat_messages_session_created;
DROP TABLE IF EXISTS chat_messages;
DROP TABLE IF EXISTS chat_sessions;
