/*
 * Stands in for the real front end so that tests can look at what the bridge sent. Answers and
 * channel traffic may arrive on pool or stream threads, so they are stored under m_ and announced
 * through cv_; the test thread blocks in wait_answer or wait, then takes m_ itself to read the
 * public containers.
 */
#pragma once
// A front end for tests: records answers, channel messages and events.

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "bridge/app.hpp"
#include "bridge/reply.hpp"

namespace quorvane::bridge::testing {

class RecordingShell : public Shell {
 public:
  struct Answer {
    Outcome outcome;
    std::string json;
  };

  // Returns success each time, so a sender is not told that the front end has gone away. Messages
  // are kept in arrival order next to the index they came with, which lets a test compare the two.
  Result<void> channel_message(std::uint32_t channel, std::uint64_t index, std::string json_text) override {
    std::lock_guard lk(m_);
    messages[channel].push_back({index, std::move(json_text)});
    cv_.notify_all();
    return {};
  }
  void channel_end(std::uint32_t channel, std::uint64_t count) override {
    std::lock_guard lk(m_);
    ended[channel] = count;
    cv_.notify_all();
  }
  void emit(std::string_view event, std::string payload_json) override {
    std::lock_guard lk(m_);
    events.emplace_back(std::string(event), std::move(payload_json));
  }
  void exit(int code) override { exit_code = code; }
  void restart() override {}

  // A reply whose answers are kept under `id`.
  Reply reply(const std::string& command, int id) {
    // Captures this as a bare pointer, so the shell has to outlive each reply it hands out.
    // Answers are appended, not replaced, which makes a double answer visible.
    return Reply(command, [this, id](Outcome o, std::string json) {
      std::lock_guard lk(m_);
      answers[id].push_back({o, std::move(json)});
      cv_.notify_all();
    });
  }

  // Waits until `id` has an answer; returns the first.
  Answer wait_answer(int id) {
    std::unique_lock lk(m_);
    // operator[] creates an empty list for an id that has no answer yet, so code that counts the
    // entries of answers must allow for it.
    cv_.wait_for(lk, std::chrono::seconds(10), [&] { return !answers[id].empty(); });
    // After ten seconds without an answer a made-up error is returned, so a lost reply fails a
    // comparison instead of hanging the test.
    return answers[id].empty() ? Answer{Outcome::kError, "<no answer>"} : answers[id].front();
  }

  template <class Pred>
  bool wait(Pred pred) {
    std::unique_lock lk(m_);
    // pred runs with m_ held. It may read the containers directly but must not lock m_ or call
    // wait_answer, as the mutex is not recursive. False means that pred still did not hold after
    // ten seconds.
    return cv_.wait_for(lk, std::chrono::seconds(10), [&] { return pred(); });
  }

  std::mutex m_;
  std::condition_variable cv_;
  std::map<int, std::vector<Answer>> answers;
  std::map<std::uint32_t, std::vector<std::pair<std::uint64_t, std::string>>> messages;
  std::map<std::uint32_t, std::uint64_t> ended;
  std::vector<std::pair<std::string, std::string>> events;
  int exit_code = -1;
};

}  // namespace quorvane::bridge::testing
