// The chat store's commands as the interface calls them through the host,
// over a real local.db.

#include <gtest/gtest.h>

#include "host_process.hpp"

namespace quorvane {
namespace {

using testing::HostProcess;

struct Exchange {
  std::string request;
  std::string answer;
};

void run(HostProcess& host, const std::vector<Exchange>& exchanges) {
  for (const auto& e : exchanges) {
    SCOPED_TRACE(e.request);
    host.send_line(e.request);
    EXPECT_EQ(host.read_line(), e.answer);
  }
}

std::string upsert_message(int id, const std::string& fields) {
  return R"({"id":)" + std::to_string(id) + R"(,"cmd":"upsert_chat_message","args":{"message":{)" +
         fields + "}}}";
}

std::string message(const std::string& id, const std::string& session, const std::string& status,
                    const std::string& created, const std::string& content = "null",
                    std::string updated = {}) {
  if (updated.empty()) updated = created;
  return R"("id":")" + id + R"(","session_id":")" + session +
         R"(","parent_message_id":null,"role":"assistant","kind":"tool_call","status":")" + status +
         R"(","content":)" + content +
         R"(,"tool_call_id":null,"tool_name":null,"tool_input_json":null,"tool_result_json":null,)"
         R"("error":null,"created_at":")" +
         created + R"(","updated_at":")" + updated + R"(")";
}

TEST(HostChat, SessionsAndMessagesAreStoredReplacedAndListedInOrder) {
  HostProcess host;
  const auto t = [](const char* rest) { return std::string("2026-12-15T12:00:") + rest; };
  run(host,
      {
          {R"({"id":1,"cmd":"upsert_chat_session","args":{"session":{"id":"s","provider_id":"anthropic","created_at":"c","updated_at":"u","workspace":"w"}}})",
           R"({"id":1,"ok":null})"},
          {R"({"id":2,"cmd":"upsert_chat_session","args":{"session":{"id":"s","title":"Title","provider_id":"codex","model":null,"created_at":"c2","updated_at":"u2"}}})",
           R"({"id":2,"ok":null})"},
          // Stored in this order: 900 ms, then 100 ms past the same second,
          // then one second earlier, then an unreadable time.
          {upsert_message(3, message("a", "s", "pending-approval", t("01.900Z"))), R"({"id":3,"ok":null})"},
          {upsert_message(4, message("b", "s", "complete", t("01.100Z"), R"("")")), R"({"id":4,"ok":null})"},
          {upsert_message(5, message("c", "s", "streaming", t("00.500Z"), R"("hi")")), R"({"id":5,"ok":null})"},
          {upsert_message(6, message("d", "s", "error", "soon")), R"({"id":6,"ok":null})"},
          {upsert_message(7, message("x", "other", "complete", t("00.000Z"))), R"({"id":7,"ok":null})"},
          {R"({"id":8,"cmd":"list_chat_messages","args":{"sessionId":"s"}})",
           R"({"id":8,"ok":[{)" + message("d", "s", "error", "soon") + "},{" +
               message("c", "s", "streaming", t("00.500Z"), R"("hi")") + "},{" +
               message("a", "s", "pending-approval", t("01.900Z")) + "},{" +
               message("b", "s", "complete", t("01.100Z"), R"("")") + "}]}"},
          // A replacement keeps created_at and clears what it leaves out;
          // another session_id moves the message.
          {upsert_message(9, message("c", "other", "complete", "2030-01-01T00:00:00.000Z")),
           R"({"id":9,"ok":null})"},
          {R"({"id":91,"cmd":"list_chat_messages","args":{"sessionId":"s"}})",
           R"({"id":91,"ok":[{)" + message("d", "s", "error", "soon") + "},{" +
               message("a", "s", "pending-approval", t("01.900Z")) + "},{" +
               message("b", "s", "complete", t("01.100Z"), R"("")") + "}]}"},
          {R"({"id":10,"cmd":"list_chat_messages","args":{"sessionId":"other"}})",
           // Same second: the order of first store, which the move keeps.
           R"({"id":10,"ok":[{)" +
               message("c", "other", "complete", t("00.500Z"), "null", "2030-01-01T00:00:00.000Z") + "},{" +
               message("x", "other", "complete", t("00.000Z")) + "}]}"},
          {R"({"id":11,"cmd":"list_chat_messages","args":{"sessionId":""}})", R"({"id":11,"ok":[]})"},
      });
}

TEST(HostChat, RefusedRecordsLeaveTheStoreAsItWas) {
  HostProcess host;
  host.send_line(upsert_message(1, message("m", "s", "pending_approval", "2026-12-15T12:00:00.000Z")));
  auto check = host.read_line();
  ASSERT_TRUE(check);
  EXPECT_TRUE(check->starts_with(R"({"id":1,"err":"SQLite error: CHECK constraint failed)")) << *check;

  run(host,
      {
          {upsert_message(2, R"("id":"m","sessionId":"s","role":"user","kind":"text","status":"complete","created_at":"c","updated_at":"u")"),
           R"({"id":2,"err":"invalid args `message` for command `upsert_chat_message`: missing field `session_id`"})"},
          {R"({"id":4,"cmd":"upsert_chat_session","args":{"session":{"id":"s","provider_id":null,"created_at":"c","updated_at":"u"}}})",
           R"({"id":4,"err":"invalid args `session` for command `upsert_chat_session`: invalid type: null, expected a string"})"},
          {R"({"id":5,"cmd":"list_chat_messages","args":{"sessionId":7}})",
           R"({"id":5,"err":"invalid args `sessionId` for command `list_chat_messages`: invalid type: integer `7`, expected a string"})"},
      });
  host.send_line(R"({"id":6,"cmd":"list_chat_messages","args":{"sessionId":"s"}})");
  EXPECT_EQ(host.read_line(), R"({"id":6,"ok":[]})");
}

}  // namespace
}  // namespace quorvane
