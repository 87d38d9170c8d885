#pragma once
// The dispatcher: matches a call's command name against the command table
// and answers it at once (sync commands) or starts its handler as a task.
//
// Names match exactly: case-sensitive, no trimming, no prefixes. Every call
// it takes is answered exactly once, also when a handler throws: the call
// is then answered with "internal error: " and the exception's text, and a
// Guarded lock the handler held is left poisoned.
//
// Calls that write to one terminal pane (write_session, insert_into_pane)
// run one after another in the order in which they arrived, per pane:
// tasks started in order still race to their handlers, and keystrokes must
// reach the shell in the order typed. Such a handler only queues its bytes,
// so the pane's next call never waits on the shell.
//
// A call for which no thread can be had is answered with no_thread_text().

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>

#include "bridge/app.hpp"
#include "bridge/command.hpp"
#include "bridge/reply.hpp"
#include "json/json.hpp"
#include "runtime/task_pool.hpp"

namespace quorvane::bridge {

struct Call {
  std::string command;
  json::Value args;  // the argument object; anything else counts as {}
  Reply reply;
};

class Dispatcher {
 public:
  // `table` must outlive the dispatcher.
  Dispatcher(std::span<const CommandRow> table, App app, std::shared_ptr<runtime::TaskPool> tasks);

  // True when the name is known: the call has been taken over and will be
  // answered. False leaves `call` untouched, for the front end to answer
  // with not_found_text().
  bool invoke(Call& call);

  [[nodiscard]] const CommandRow* find(std::string_view name) const;
  [[nodiscard]] const App& app() const { return app_; }

 private:
  std::unordered_map<std::string_view, const CommandRow*> by_name_;
  App app_;
  std::shared_ptr<runtime::TaskPool> tasks_;

  // The pending calls of one pane's input, run by at most one task.
  struct Lane {
    std::deque<std::shared_ptr<Invocation>> pending;
  };
  void run_in_lane(const std::string& key, std::shared_ptr<Invocation> inv);
  std::shared_ptr<std::mutex> lanes_m_ = std::make_shared<std::mutex>();
  std::shared_ptr<std::unordered_map<std::string, Lane>> lanes_ =
      std::make_shared<std::unordered_map<std::string, Lane>>();
};

std::string not_found_text(std::string_view command);
// The answer to a call that no thread could be found for (a process limit):
// "command NAME could not be started: no thread is available".
std::string no_thread_text(std::string_view command);

}  // namespace quorvane::bridge
