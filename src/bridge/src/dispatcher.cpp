#include "bridge/dispatcher.hpp"

#include <exception>

namespace quorvane::bridge {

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

std::string not_found_text(std::string_view command) {
  return "command " + std::string(command) + " not found";
}

namespace detail {
Result<std::uint32_t> channel_id(const json::Value& v) {
  if (v.is_object()) {
    if (auto it = v.find("__channel"); it != v.end()) return json::decode<std::uint32_t>(*it);
  }
  return tl::unexpected(json::invalid_type(v, "a channel reference {\"__channel\": N}"));
}
}  // namespace detail

namespace {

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

Dispatcher::Dispatcher(std::span<const CommandRow> table, App app, std::shared_ptr<runtime::TaskPool> tasks)
    : app_(std::move(app)), tasks_(std::move(tasks)) {
  by_name_.reserve(table.size());
  for (const auto& row : table) by_name_.emplace(row.name, &row);
}

const CommandRow* Dispatcher::find(std::string_view name) const {
  auto it = by_name_.find(name);
  return it == by_name_.end() ? nullptr : it->second;
}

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
  tasks_->spawn([inv] { run_guarded(*inv); });
  return true;
}

}  // namespace quorvane::bridge
