// Provider API keys through the host, on a Secret Service of the test's own:
// a key as long as the key commands accept is stored, and the completion
// request that reads it back sends it whole.

#include <gtest/gtest.h>

#include <algorithm>

#include "host_calls.hpp"
#include "host_lines.hpp"
#include "json/json.hpp"
#include "support/loopback_http.hpp"

namespace quorvane {
namespace {

using testing::call;
using testing::HostProcess;

std::string key_of(std::size_t bytes) {
  std::string key = "sk-";
  while (key.size() < bytes) key.push_back(static_cast<char>('a' + key.size() % 26));
  return key;
}

std::string set_key(HostProcess& host, int id, const std::string& key) {
  return json::dump(call(host, json::dump(testing::request(
                                   id, "set_provider_key", {{"providerId", "openai_compat"}, {"key", key}}))));
}

// The Authorization header of a completion request for "openai_compat".
std::string sent_authorization(HostProcess& host, int id) {
  testing::LoopbackHttp provider(200, R"({"choices":[]})");
  json::Value request{{"prompt", "list files"},
                      {"current_line", ""},
                      {"shell", "bash"},
                      {"recent_output", ""}};
  (void)call(host, json::dump(testing::request(id, "terminal_complete",
                                               {{"provider", "openai_compat"},
                                                {"model", "m"},
                                                {"baseUrl", provider.origin()},
                                                {"request", request}})));
  const auto got = provider.requests();
  if (got.size() != 1) return "";
  for (const auto& h : got[0].headers) {
    std::string name = h.substr(0, h.find(':'));
    std::transform(name.begin(), name.end(), name.begin(), ::tolower);
    if (name == "authorization") return h.substr(h.find(':') + 2);
  }
  return "";
}

// The store's UTF-16 limit, another platform's, refused every key over 1280
// bytes although the key commands promise 10240.
TEST(HostProviderKeys, KeyOfTheFullLengthIsStoredAndSentWhole) {
  HostProcess host;
  const std::string key = key_of(10240);
  EXPECT_EQ(set_key(host, 1, key), R"({"id":1,"ok":null})");
  EXPECT_EQ(json::dump(call(host, R"({"id":2,"cmd":"get_provider_key_status","args":{"providerId":"openai_compat"}})")),
            R"({"id":2,"ok":true})");
  auto sent = sent_authorization(host, 3);
  EXPECT_TRUE(sent == "Bearer " + key) << "sent " << sent.size() << " bytes";

  // One byte more is the key commands' own refusal; the stored key stays.
  EXPECT_EQ(set_key(host, 4, key_of(10241)), R"({"id":4,"err":"Provider key cannot exceed 10240 bytes"})");
  sent = sent_authorization(host, 5);
  EXPECT_TRUE(sent == "Bearer " + key) << "sent " << sent.size() << " bytes";
}

// QUORVANE_ANTHROPIC_API_URL moves chat and AI command completion alike, and
// neither sends the key in the clear to another machine: 127.0.0.2 stands
// for one, as only 127.0.0.1, [::1] and localhost count as this machine.
TEST(HostProviderKeys, TheKeyGoesToAMovedAddressOnlyOverTlsOrToThisMachine) {
  testing::LoopbackHttp elsewhere(200, R"({"content":[{"type":"text","text":"ls"}]})", false,
                                  "127.0.0.2");
  const std::string canary = "sk-canary-7f3e";
  HostProcess host({{"QUORVANE_ANTHROPIC_API_URL",
                     "http://127.0.0.2:" + std::to_string(elsewhere.port()) + "/v1/messages"}});
  testing::HostLines lines(host);
  host.send_line(json::dump(
      testing::request(1, "set_provider_key", {{"providerId", "anthropic"}, {"key", canary}})));
  EXPECT_EQ(lines.answer(1), R"({"id":1,"ok":null})");
  const json::Value completion{
      {"provider", "anthropic"},
      {"model", "m"},
      {"baseUrl", nullptr},
      {"request",
       {{"prompt", "list files"}, {"current_line", ""}, {"shell", "bash"}, {"recent_output", ""}}}};
  const json::Value chat{{"streamId", "s"},
                         {"provider", "anthropic"},
                         {"model", "m"},
                         {"system", ""},
                         {"messages", json::Value::array({{{"role", "user"}, {"content", "Hi"}}})},
                         {"tools", json::Value::array()},
                         {"onEvent", {{"__channel", 5}}}};
  const struct {
    const char* cmd;
    const json::Value& args;
  } roads[] = {{"terminal_complete", completion}, {"chat_stream", chat}};
  int id = 1;
  for (const auto& road : roads) {
    SCOPED_TRACE(road.cmd);
    host.send_line(json::dump(testing::request(++id, road.cmd, road.args)));
    // What the user is shown: the call's error, or the stream's records.
    std::string answer = lines.answer(id).value_or("");
    for (const auto& record : lines.channel(5)) answer += json::dump(record);
    EXPECT_NE(answer.find("Refused endpoint http://127.0.0.2:"), std::string::npos) << answer;
    EXPECT_EQ(answer.find(canary), std::string::npos) << answer;
  }
  EXPECT_TRUE(elsewhere.requests().empty());
}

}  // namespace
}  // namespace quorvane
