#include <functional>

#include "commands/auth_types.hpp"

namespace quorvane::commands {
namespace {

// Follows the parse: nlohmann's tree keeps only the last of repeated keys,
// so duplicates can only be seen while parsing.
class DuplicateKeyCheck {
 public:
  explicit DuplicateKeyCheck(const RecordShape& shape) : shape_(shape) {}

  bool operator()(int /*depth*/, nlohmann::detail::parse_event_t event, json::Value& parsed) {
    using E = nlohmann::detail::parse_event_t;
    switch (event) {
      case E::object_start: {
        const RecordShape* shape = nullptr;
        if (frames_.empty()) {
          shape = &shape_;
        } else if (!frames_.back().is_array && frames_.back().shape != nullptr) {
          for (const auto& [key, nested] : frames_.back().shape->nested)
            if (key == frames_.back().last_key) shape = nested;
        }
        frames_.push_back(Frame{false, shape, {}, {}});
        break;
      }
      case E::array_start:
        frames_.push_back(Frame{true, nullptr, {}, {}});
        break;
      case E::object_end:
      case E::array_end:
        if (!frames_.empty()) frames_.pop_back();
        break;
      case E::key: {
        if (frames_.empty()) break;
        Frame& f = frames_.back();
        f.last_key = parsed.get<std::string>();
        if (f.shape == nullptr) break;
        bool known = false;
        for (auto k : f.shape->keys) known = known || k == f.last_key;
        if (!known) break;
        for (const auto& seen : f.seen)
          if (seen == f.last_key && !error_) error_ = Error("duplicate field `" + f.last_key + "`");
        f.seen.push_back(f.last_key);
        break;
      }
      case E::value:
        break;
    }
    return true;
  }
  [[nodiscard]] const std::optional<Error>& error() const { return error_; }

 private:
  struct Frame {
    bool is_array;
    const RecordShape* shape;
    std::vector<std::string> seen;
    std::string last_key;
  };
  const RecordShape& shape_;
  std::vector<Frame> frames_;
  std::optional<Error> error_;
};

const RecordShape kUserShape{{"id", "email"}, {}};
const RecordShape kTokenResponseShape{{"access_token", "refresh_token", "user"}, {{"user", &kUserShape}}};
const RecordShape kCodexTokenResponseShape{{"access_token", "refresh_token", "expires_in"}, {}};
const RecordShape kCodexTokensShape{{"access_token", "refresh_token", "expires_at_unix_seconds", "account_id"}, {}};
const RecordShape kProviderConfigShape{{"name", "authorize_url", "token_url", "client_id", "redirect_uri"}, {}};

template <class T>
Result<T> read_record(std::string_view text, const RecordShape& shape) {
  auto value = parse_record_text(text, shape);
  if (!value) return tl::unexpected(value.error());
  return json::decode<T>(*value);
}

}  // namespace

Result<json::Value> parse_record_text(std::string_view text, const RecordShape& shape) {
  DuplicateKeyCheck check(shape);
  json::Value value;
  try {
    value = json::Value::parse(text.begin(), text.end(), std::ref(check));
  } catch (const nlohmann::json::exception& e) {
    if (check.error()) return tl::unexpected(*check.error());
    std::string_view what = e.what();
    if (auto close = what.find("] "); !what.empty() && what.front() == '[' && close != what.npos)
      what.remove_prefix(close + 2);
    return fail(std::string(what));
  }
  if (check.error()) return tl::unexpected(*check.error());
  return value;
}

// The reader's message may quote the text it was reading (a token, say); its
// callers put it into error texts and log lines.
template <class T>
Result<T> redacted(Result<T> read) {
  if (!read) return fail(json::redacted(read.error().text));
  return read;
}

Result<TokenResponse> read_token_response(std::string_view body) {
  return redacted(read_record<TokenResponse>(body, kTokenResponseShape));
}
Result<CodexTokenResponse> read_codex_token_response(std::string_view body) {
  return redacted(read_record<CodexTokenResponse>(body, kCodexTokenResponseShape));
}
Result<CodexOAuthTokens> read_codex_oauth_tokens(std::string_view text) {
  return redacted(read_record<CodexOAuthTokens>(text, kCodexTokensShape));
}
Result<app::ProviderConfig> read_provider_config(std::string_view text) {
  return redacted(read_record<app::ProviderConfig>(text, kProviderConfigShape));
}
std::string write_codex_oauth_tokens(const CodexOAuthTokens& tokens) { return json::dump(json::encode(tokens)); }
std::string write_provider_config(const app::ProviderConfig& config) { return json::dump(json::encode(config)); }

}  // namespace quorvane::commands
