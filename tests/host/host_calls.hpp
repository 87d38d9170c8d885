#pragma once
// One request to the host and its answer line, for tests that talk to it as
// the interface does, a line at a time.

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "host_process.hpp"
#include "json/json.hpp"

namespace quorvane::testing {

// A request in the interface's wire form.
inline json::Value request(int id, const std::string& cmd, json::Value args) {
  return json::Value{{"id", id}, {"cmd", cmd}, {"args", std::move(args)}};
}

// Sends `request`; its answer as the host wrote it, or "" when none came.
inline std::string answer(HostProcess& host, const json::Value& request) {
  host.send_line(json::dump(request));
  const auto line = host.read_line();
  EXPECT_TRUE(line) << "no answer to " << json::dump(request);
  return line.value_or("");
}

// Sends the request line; its answer parsed, or null when none came or it was
// not JSON. Some answers wait on a server the host starts: a generous bound.
inline json::Value call(HostProcess& host, const std::string& request) {
  host.send_line(request);
  const auto line = host.read_line(std::chrono::seconds(60));
  EXPECT_TRUE(line) << "no answer to " << request;
  if (!line) return json::Value();
  auto answer = json::parse(*line);
  EXPECT_TRUE(answer) << *line;
  return answer ? *answer : json::Value();
}

}  // namespace quorvane::testing
