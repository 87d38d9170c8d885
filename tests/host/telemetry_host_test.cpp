// The analytics configuration and the consent answer as the interface
// drives them; neither sends anything to the analytics service.

#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "host_process.hpp"
#include "loopback_http.hpp"

namespace quorvane {
namespace {

using testing::HostProcess;
using testing::LoopbackHttp;

// Points a host process at a loopback server as its analytics address and speaks its line-based
// JSON protocol: read the config, send a consent value of the wrong type, send a real one, read
// the config again. The id cut from the first reply is expected unchanged in the last, while
// `enabled` and `decided` both go from false to true.
TEST(HostTelemetry, ConfigAndConsentThroughTheHost) {
  LoopbackHttp service;
  HostProcess host(std::map<std::string, std::string>{{"POSTHOG_KEY", "phc_test"},
                                                      {"POSTHOG_HOST", service.origin()}});
  host.send_line(R"({"id":1,"cmd":"get_telemetry_config"})");
  const auto first = host.read_line().value_or("");
  const auto at = first.find(R"("distinct_id":")");
  ASSERT_NE(at, std::string::npos) << first;
  // The searched text `"distinct_id":"` is 15 characters long, so the id starts at `at + 15`.
  // Comparing the whole reply below also proves the id is exactly 36 characters, since its closing
  // quote must follow.
  const std::string id = first.substr(at + 15, 36);
  EXPECT_EQ(first, R"({"id":1,"ok":{"distinct_id":")" + id +
                       R"(","enabled":false,"decided":false,"host":")" + service.origin() +
                       R"(","api_key":"phc_test"}})");

  host.send_line(R"({"id":3,"cmd":"set_telemetry_enabled","args":{"enabled":"yes"}})");
  EXPECT_NE(host.read_line().value_or("").find(R"("id":3,"err")"), std::string::npos);
  host.send_line(R"({"id":4,"cmd":"set_telemetry_enabled","args":{"enabled":true}})");
  EXPECT_EQ(host.read_line(), R"({"id":4,"ok":null})");
  host.send_line(R"({"id":5,"cmd":"get_telemetry_config"})");
  EXPECT_EQ(host.read_line(), R"({"id":5,"ok":{"distinct_id":")" + id +
                                  R"(","enabled":true,"decided":true,"host":")" +
                                  service.origin() + R"(","api_key":"phc_test"}})");

  // Absence cannot be waited for, so a stray request gets 200 ms to arrive before the check.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_TRUE(service.requests().empty());  // the commands themselves send nothing
}

}  // namespace
}  // namespace quorvane
