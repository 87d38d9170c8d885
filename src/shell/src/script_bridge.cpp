/*
 * Receives calls from the page as JSON text, checks where they come from and routes them to a
 * handler. A call needs the token and an application address before its command is looked at. Test
 * handlers are tried first, then plugin commands with their scope check, then the dispatcher.
 * Answers are strings whose first letter tells the outcome: "o" for success, "e" for a command's
 * error, "x" for a call the bridge itself refused.
 */
#include "shell/script_bridge.hpp"

#include <sys/random.h>

#include <array>

#include "shell/config.hpp"

namespace quorvane::shell {
namespace {

bridge::Reply reply_for(std::string command, ScriptBridge::Answer answer) {
  return bridge::Reply(std::move(command),
                       [answer = std::move(answer)](bridge::Outcome outcome, std::string text) {
                         answer((outcome == bridge::Outcome::kOk ? "o" : "e") + text);
                       });
}

bool same_text(std::string_view a, std::string_view b) {
  // Constant time in the length of the token.
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  for (std::size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

}  // namespace

namespace {
bool on_origin(std::string_view uri, std::string_view origin) {
  if (origin.empty() || !uri.starts_with(origin)) return false;
  const auto rest = uri.substr(origin.size());
  return rest.empty() || rest.front() == '/';
}
}  // namespace

bool is_app_uri(std::string_view uri, std::string_view dev_origin) {
  return on_origin(uri, kOrigin) || on_origin(uri, dev_origin);
}

std::string random_token() {
  std::array<unsigned char, 16> raw{};
  std::size_t got = 0;
  // getrandom may return fewer bytes than asked for, or -1 when a signal interrupts it, so the
  // loop goes on until all 16 are filled. They become 32 hex digits.
  while (got < raw.size()) {
    const auto n = ::getrandom(raw.data() + got, raw.size() - got, 0);
    if (n > 0) got += static_cast<std::size_t>(n);
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (auto b : raw) {
    out.push_back(kHex[b >> 4]);
    out.push_back(kHex[b & 0xf]);
  }
  return out;
}

void ScriptBridge::handle(std::string_view message, std::string_view page_uri, Answer answer) {
  auto parsed = json::parse(message);
  if (!parsed || !parsed->is_object()) return answer("xbridge: malformed call");
  json::Value& call = *parsed;
  auto token = call.find("t");
  // Both tests must pass: the right token from a foreign address is refused, and so is an
  // application address with a wrong token.
  if (token == call.end() || !token->is_string() ||
      !same_text(token->get_ref<const std::string&>(), token_) || !is_app_uri(page_uri)) {
    return answer("xbridge: call refused: not from the application's page");
  }
  auto cmd = call.find("cmd");
  if (cmd == call.end() || !cmd->is_string()) return answer("xbridge: call without a command name");
  std::string command = cmd->get<std::string>();
  // Handlers can count on an object: absent arguments, or arguments of another type, become {}.
  json::Value args = json::Value::object();
  if (auto a = call.find("args"); a != call.end() && a->is_object()) args = std::move(*a);

  if (auto t = tests_.find(command); t != tests_.end()) return t->second(args, std::move(answer));
  if (command.starts_with("plugin:")) {
    auto scopes = check_plugin_command(command, CallOrigin{true, kWindowLabel});
    if (!scopes) {
      // The error text is sent as a JSON string after the "e".
      std::string text = "e";
      json::append_string(text, scopes.error().text);
      return answer(std::move(text));
    }
    return plugins_.call(command, args, *scopes, reply_for(command, std::move(answer)));
  }

  // The reply lives inside the call, so it can still be used here when invoke reports that there
  // is no such command.
  bridge::Call c{command, std::move(args), reply_for(command, std::move(answer))};
  if (!dispatcher_.invoke(c)) c.reply.error(bridge::not_found_text(c.command));
}

}  // namespace quorvane::shell
