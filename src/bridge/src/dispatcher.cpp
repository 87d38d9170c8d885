/*
 * Looks up a command by name and runs its handler either on the calling thread, as a pooled task,
 * or in a lane that keeps calls with the same key in arrival order. The call's arguments and its
 * Reply move into one shared Invocation, which lives until the handler is done with it. Exceptions
 * and failed task starts are turned into error answers. The text builders give those answers their
 * wording.
 */
#include "bridge/dispatcher.hpp"

#include <exception>

namespace quorvane::bridge {

// Underscores are dropped, and a lower-case letter right after one is raised, except at the start:
// "_open_tab" gives "openTab". A digit uses up the pending raise, so "x_1y" gives "x1y".
std::string camel_case(std::string_view snake) {
  std::string out;
  out.reserve(snake.size());
  bool upper = false;
  for (char c : snake) {
    if (c == '_') {
      upper = !out.empty();
      continue;
    }
    out.push_back(upper && c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c);
    upper = false;
  }
  return out;
}

std::string invalid_args_text(std::string_view key, std::string_view command, std::string_view reason) {
  return "invalid args `" + std::string(key) + "` for command `" + std::string(command) + "`: " +
         std::string(reason);
}

std::string missing_key_reason(std::string_view command, std::string_view key) {
  return "command " + std::string(command) + " missing required key " + std::string(key);
}

std::string state_not_managed_text(std::string_view param, std::string_view command) {
  return "state not managed for parameter `" + std::string(param) + "` of command `" +
         std::string(command) + "`";
}

std::string unavailable_text(std::string_view command) {
  return "command " + std::string(command) + " is not available yet";
}

// A row without its own describe function gets a bare descriptor and leaves the type collection
// untouched. Its second field is true for every mode but kSync, kNoCall included.
CommandDescriptor describe_command(const CommandRow& row, TypeCollection& types) {
  if (row.describe != nullptr) return row.describe(row, types);
  return CommandDescriptor{std::string(row.name), row.mode != Mode::kSync, {}, {}, std::string(row.doc), std::nullopt};
}

std::string no_thread_text(std::string_view command) {
  return "command " + std::string(command) + " could not be started: no thread is available";
}

std::string not_found_text(std::string_view command) {
  return "command " + std::string(command) + " not found";
}

namespace detail {
void answer_unavailable(Invocation& inv) { inv.reply.error(unavailable_text(inv.row.name)); }

// Accepts {"__channel": 7} and yields 7. A present key with a bad number returns the decoder's
// error; a non-object, or an object without the key, gets the invalid-type error.
Result<std::uint32_t> channel_id(const json::Value& v) {
  if (v.is_object()) {
    if (auto it = v.find("__channel"); it != v.end()) return json::decode<std::uint32_t>(*it);
  }
  return tl::unexpected(json::invalid_type(v, "a channel reference {\"__channel\": N}"));
}
}  // namespace detail

namespace {

// If a handler answers and then throws, the error sent here is ignored, because its Reply has
// already been used.
void run_guarded(Invocation& inv) {
  try {
    inv.row.run(inv);
  } catch (const std::exception& e) {
    inv.reply.error(std::string("internal error: ") + e.what());
  } catch (...) {
    inv.reply.error("internal error: unknown exception");
  }
}

}  // namespace

// Lanes are keyed by the argument's value alone, so different commands with the same value wait
// for each other. Only the call that creates the lane starts a runner.
void Dispatcher::run_in_lane(const std::string& key, std::shared_ptr<Invocation> inv) {
  {
    std::lock_guard lk(*lanes_m_);
    auto [it, fresh] = lanes_->try_emplace(key);
    it->second.pending.push_back(std::move(inv));
    if (!fresh) return;  // the lane's runner takes it in turn
  }
  // One runner per lane: it runs the lane's calls in arrival order and
  // removes the lane once it is empty.
  const bool started = tasks_->spawn([m = lanes_m_, lanes = lanes_, key] {
    for (;;) {
      std::shared_ptr<Invocation> next;
      {
        std::lock_guard lk(*m);
        auto it = lanes->find(key);
        if (it == lanes->end()) return;  // only this runner removes the lane
        // The emptiness check and the erase share one lock with the push above, so a call either
        // joins before the check and is run, or finds no lane and starts a new one.
        if (it->second.pending.empty()) {
          lanes->erase(it);
          return;
        }
        next = std::move(it->second.pending.front());
        it->second.pending.pop_front();
      }
      // Runs without the lock, so other calls can be queued while a slow handler works.
      run_guarded(*next);
    }
  });
  if (started) return;
  // Without a runner the lane would hold its calls for ever.
  std::deque<std::shared_ptr<Invocation>> dropped;
  {
    std::lock_guard lk(*lanes_m_);
    if (auto it = lanes_->find(key); it != lanes_->end()) {
      // Other calls may have joined since the first lock was released, so the whole queue is
      // taken, not just the call that created the lane.
      dropped = std::move(it->second.pending);
      lanes_->erase(it);
    }
  }
  for (auto& call : dropped) call->reply.error(no_thread_text(call->row.name));
}

Dispatcher::Dispatcher(std::span<const CommandRow> table, App app, std::shared_ptr<runtime::TaskPool> tasks)
    : app_(std::move(app)), tasks_(std::move(tasks)) {
  // The map points into the table, so the rows must outlive the dispatcher. When a name occurs
  // twice, the first row is kept.
  by_name_.reserve(table.size());
  for (const auto& row : table) by_name_.emplace(row.name, &row);
}

const CommandRow* Dispatcher::find(std::string_view name) const {
  auto it = by_name_.find(name);
  return it == by_name_.end() ? nullptr : it->second;
}

// Returns false only for an unknown name, and then the call is untouched, so the caller still
// holds its Reply. True means the call was taken over, not that it succeeded.
bool Dispatcher::invoke(Call& call) {
  const CommandRow* row = find(call.command);
  if (row == nullptr) return false;

  json::Value args = row->mode == Mode::kNoCall || !call.args.is_object() ? json::Value::object()
                                                                          : std::move(call.args);
  auto inv = std::make_shared<Invocation>(Invocation{*row, std::move(args), std::move(call.reply), app_});
  if (row->mode == Mode::kSync) {
    run_guarded(*inv);
    return true;
  }
  // Arguments are decoded inside the task, so a large argument object never
  // holds up the delivering thread.
  if (!row->ordered_by.empty()) {
    // A missing or non-string key is no error here: the call runs as an ordinary task, without any
    // ordering.
    auto key = inv->args.find(std::string(row->ordered_by));
    if (key != inv->args.end() && key->is_string()) {
      run_in_lane(key->get<std::string>(), std::move(inv));
      return true;
    }
  }
  if (!tasks_->spawn([inv] { run_guarded(*inv); })) inv->reply.error(no_thread_text(row->name));
  return true;
}

}  // namespace quorvane::bridge
