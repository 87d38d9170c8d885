/*
 * Checks the stores for editor state, auth tokens, MCP servers, chat sessions and chat messages by
 * saving rows and reading them back. The common thread is saving twice under one id: the tests pin
 * which columns take the new value, whether the creation time survives and whether the row keeps
 * its place in a list. Lists are ordered by time to the second, with ties going to the row saved
 * first. Where a test wants the stored columns themselves, count() looks at the table directly.
 */
#include <gtest/gtest.h>

#include "db_fixture.hpp"

namespace quorvane::db {
namespace {

using StoresTest = testing::DbTest;

// Filled by position. The one time is copied into both the creation and the update field, so a
// test can tell which of them a later upsert changed.
McpServerRecord server(std::string id, std::string name, std::string at) {
  return {std::move(id), std::move(name), "npx", R"(["-y","srv"])", "{}", 1, at, at};
}

// Members not set here, such as content and error, stay empty. The status can be chosen because
// the tests need an unfinished message and one the table refuses.
ChatMessageRecord message(std::string id, std::string session, std::string created,
                          std::string status = "complete") {
  ChatMessageRecord m;
  m.id = std::move(id);
  m.session_id = std::move(session);
  m.role = "assistant";
  m.kind = "text";
  m.status = std::move(status);
  m.created_at = created;
  // created is copied on the line above and moved here; the other way round, the copy would read a
  // string already moved from.
  m.updated_at = std::move(created);
  return m;
}

// Works for any record with an id member and keeps the order of the rows, so it checks content and
// sorting at once.
template <class T>
std::vector<std::string> ids(const std::vector<T>& rows) {
  std::vector<std::string> out;
  for (const auto& r : rows) out.push_back(r.id);
  return out;
}

TEST_F(StoresTest, EditorStateSavesLoadsAndFallsBackWhenTheRowIsGone) {
  auto first = db().load_editor_state();
  ASSERT_TRUE(first);
  EXPECT_EQ(first->open_files, "[]");
  EXPECT_EQ(first->active_file, std::nullopt);

  ASSERT_TRUE(conn().execute("DELETE FROM editor_state"));
  // With the row gone, loading gives a built-in empty state instead of an error, and its update
  // time is the start of the Unix epoch.
  EXPECT_EQ(db().load_editor_state().value(),
            (EditorStateRow{1, "[]", {}, "{}", "[]", "1970-01-01T00:00:00Z"}));

  // The row is still missing here, so the save has to create it; an UPDATE alone would change
  // nothing.
  ASSERT_TRUE(db().save_editor_state(R"(["/a"])", "/a", R"({"/a":{"line":1,"ch":2}})", "[]"));
  auto saved = db().load_editor_state();
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->open_files, R"(["/a"])");
  EXPECT_EQ(saved->active_file, "/a");
  EXPECT_EQ(saved->cursor_positions, R"({"/a":{"line":1,"ch":2}})");
  // The caller passes no time, so the save must have set one itself.
  EXPECT_NE(saved->updated_at, "1970-01-01T00:00:00Z");

  // Passing no active file clears the "/a" stored before; it does not mean "leave as it is".
  ASSERT_TRUE(db().save_editor_state("[]", std::nullopt, "{}", "[]"));
  EXPECT_EQ(count("SELECT count(*) FROM editor_state WHERE active_file IS NULL"), 1);
}

TEST_F(StoresTest, AuthTokenRowsAreReplacedPerUser) {
  ASSERT_TRUE(db().save_auth_token({"u1", "a@x", 100, "dev", 1}));
  // The same user again, now without email and expiry. The old values must not linger, so the
  // check below wants both columns NULL and the new created_at.
  ASSERT_TRUE(db().save_auth_token({"u1", std::nullopt, std::nullopt, "dev", 2}));
  ASSERT_TRUE(db().save_auth_token({"u2", "b@x", 200, "dev", 3}));
  EXPECT_EQ(count("SELECT count(*) FROM auth_tokens"), 2);
  EXPECT_EQ(count("SELECT count(*) FROM auth_tokens WHERE user_id = 'u1' AND created_at = 2 AND "
                  "email IS NULL "
                  "AND token_expiry IS NULL"),
            1);
}

TEST_F(StoresTest, McpServersUpsertInPlaceAndListByFirstSave) {
  ASSERT_TRUE(db().upsert_mcp_server(server("b", "B", "2026-12-15T06:00:00.100Z")));
  ASSERT_TRUE(db().upsert_mcp_server(server("a", "A", "2026-12-15T06:00:00.900Z")));  // same second
  // Saved last but dated a day earlier, so a list in pure insertion order would fail. Its time
  // also uses an offset where the others use Z.
  ASSERT_TRUE(db().upsert_mcp_server(server("early", "E", "2026-12-14T00:00:00+00:00")));

  McpServerRecord changed = server("b", "B2", "2026-12-15T07:00:00Z");
  changed.command = "node";
  changed.args_json = "[]";
  changed.env_json = R"({"K":"V"})";
  changed.enabled = 0;
  ASSERT_TRUE(db().upsert_mcp_server(changed));

  auto list = db().list_mcp_servers();
  ASSERT_TRUE(list) << list.error().display();
  // b and a were created within the same second, so the first one saved leads, although a sorts
  // first by id. The later upsert of b does not move it.
  EXPECT_EQ(ids(*list), (std::vector<std::string>{"early", "b", "a"}));
  // Every field comes from the second upsert except created_at, which stays that of the first.
  McpServerRecord expected = changed;
  expected.created_at = "2026-12-15T06:00:00.100Z";
  EXPECT_EQ(list->at(1), expected);

  EXPECT_EQ(db().delete_mcp_server("a").value(), true);
  // Deleting again is a success holding false: the bool tells whether a row was there.
  EXPECT_EQ(db().delete_mcp_server("a").value(), false);
  EXPECT_EQ(db().list_mcp_servers().value().size(), 2u);
}

TEST_F(StoresTest, ChatSessionsUpsertKeepingTheirCreationTime) {
  ASSERT_TRUE(db().upsert_chat_session({"s", std::nullopt, "anthropic", std::nullopt, "t1", "t1"}));
  ASSERT_TRUE(db().upsert_chat_session({"s", "Title", "codex", "m", "t2", "t2"}));
  // All the columns given anew are taken over, while created_at remains 't1'.
  EXPECT_EQ(
      count("SELECT count(*) FROM chat_sessions WHERE title = 'Title' AND provider_id = 'codex' "
            "AND model = 'm' AND created_at = 't1' AND updated_at = 't2'"),
      1);
}

TEST_F(StoresTest, ChatMessagesListBySecondThenFirstInsert) {
  ASSERT_TRUE(db().upsert_chat_message(message("late", "s", "2026-12-15T12:00:01.100Z")));
  ASSERT_TRUE(db().upsert_chat_message(message("early", "s", "2026-12-15T12:00:00.900Z")));
  // Shares the second 12:00:00 with "early". It is listed after it despite the smaller fraction
  // (.100 against .900), because fractions are ignored and "early" was inserted first.
  ASSERT_TRUE(db().upsert_chat_message(message("same-2", "s", "2026-12-15T12:00:00.100Z")));
  // A time that cannot be read does not fail the list; its message sorts before the others.
  ASSERT_TRUE(db().upsert_chat_message(message("unreadable", "s", "yesterday")));
  // Session ids are compared with case, so "S" is another session and its message stays out of the
  // list for "s".
  ASSERT_TRUE(db().upsert_chat_message(message("other", "S", "2026-12-15T12:00:00Z")));
  auto list = db().list_chat_messages("s");
  ASSERT_TRUE(list) << list.error().display();
  EXPECT_EQ(ids(*list), (std::vector<std::string>{"unreadable", "early", "same-2", "late"}));
  EXPECT_EQ(db().list_chat_messages("never-upserted").value(), std::vector<ChatMessageRecord>{});
}

TEST_F(StoresTest, ChatMessageUpdateKeepsItsPlaceAndARefusedOneChangesNothing) {
  ASSERT_TRUE(db().upsert_chat_message(message("m1", "s", "2026-12-15T12:00:00Z", "streaming")));
  ASSERT_TRUE(db().upsert_chat_message(message("m2", "s", "2026-12-15T12:00:00Z")));
  // Carries a later time on purpose. The update must keep both the old created_at and the old
  // place, so m1 still comes before m2, with which it shares its first time.
  ChatMessageRecord done = message("m1", "s", "2026-12-15T13:00:00Z", "complete");
  done.content = "hello";
  ASSERT_TRUE(db().upsert_chat_message(done));
  auto list = db().list_chat_messages("s").value();
  EXPECT_EQ(ids(list), (std::vector<std::string>{"m1", "m2"}));
  EXPECT_EQ(list[0].content, "hello");
  EXPECT_EQ(list[0].created_at, "2026-12-15T12:00:00Z");

  // "finished" is not among the status values the table's CHECK allows, so SQLite refuses the row.
  auto refused = db().upsert_chat_message(message("m1", "s", "x", "finished"));
  ASSERT_FALSE(refused);
  // Just the start is compared, because SQLite adds the failed constraint after it.
  EXPECT_TRUE(refused.error().display().starts_with("SQLite error: CHECK constraint failed"))
      << refused.error().display();
  EXPECT_EQ(db().list_chat_messages("s").value()[0].status, "complete");
}

TEST_F(StoresTest, ChatMessagesTravelAsFlatJsonWithEveryKey) {
  const auto m = message("m", "s", "2026-12-15T12:00:00Z");
  ASSERT_TRUE(db().upsert_chat_message(m));
  const auto j = json::encode(db().list_chat_messages("s").value());
  // Each member has a key of its own at the top level of the object, and empty members are written
  // as null, not left out.
  EXPECT_EQ(
      json::dump(j),
      R"([{"id":"m","session_id":"s","parent_message_id":null,"role":"assistant","kind":"text",)"
      R"("status":"complete","content":null,"tool_call_id":null,"tool_name":null,"tool_input_json":null,)"
      R"("tool_result_json":null,"error":null,"created_at":"2026-12-15T12:00:00Z",)"
      R"("updated_at":"2026-12-15T12:00:00Z"}])");
  // Decoding the written form gives back an equal record, so nulls return as empty members.
  EXPECT_EQ(json::decode<ChatMessageRecord>(j[0]).value(), m);
  auto session = json::decode<ChatSessionRecord>(
      json::parse(R"({"id":"s","title":null,"provider_id":"anthropic",
      "model":null,"created_at":"a","updated_at":"b"})")
          .value());
  ASSERT_TRUE(session) << session.error().text;
  EXPECT_EQ(session->provider_id, "anthropic");
}

}  // namespace
}  // namespace quorvane::db
