// Provider API keys through the host, on a Secret Service of the test's own:
// a key as long as the key commands accept is stored, and the completion
// request that reads it back sends it whole.

#include <gtest/gtest.h>

#include <algorithm>

#include "host_calls.hpp"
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

}  // namespace
}  // namespace quorvane
