// The sign-in records and the chat request records as read from JSON: both
// forms (an object, or an array of the field values in order).

#include <gtest/gtest.h>

#include "commands/ai_types.hpp"
#include "commands/auth_types.hpp"

namespace quorvane::commands {
namespace {

// Success and failure are flattened into one string, so a table row can state either kind of
// outcome with a single text. The "error: " prefix keeps a failure apart from a value that was
// read.
template <class T>
std::string outcome(const Result<T>& r, std::string (*show)(const T&)) {
  return r ? show(*r) : "error: " + r.error().text;
}

// An absent optional prints as "-", which differs from a field present but empty, printed as
// nothing between the bars. A negative lifetime such as -5 is printed as it was read.
std::string show_codex(const CodexTokenResponse& t) {
  return t.access_token + "|" + t.refresh_token.value_or("-") + "|" +
         (t.expires_in ? std::to_string(*t.expires_in) : std::string("-"));
}
std::string show_tokens(const CodexOAuthTokens& t) {
  return t.access_token + "|" + t.refresh_token + "|" + std::to_string(t.expires_at_unix_seconds) +
         "|" + t.account_id;
}
// Of the nested user only the id is shown, and "-" stands for no user at all.
std::string show_token_response(const TokenResponse& t) {
  return t.access_token + "|" + t.refresh_token.value_or("-") + "|" +
         (t.user ? t.user->id : std::string("-"));
}

TEST(SignInRecords, CodexTokenResponse) {
  const std::pair<std::string, std::string> cases[] = {
      {R"({"access_token":"a","expires_in":3600})", "a|-|3600"},
      {R"({"access_token":"a","expires_in":-5,"refresh_token":null})", "a|-|-5"},
      {R"({"access_token":"a","expires_in":"3600"})",
       "error: invalid type: string, expected i64"},
      {R"({"access_token":"a","expires_in":3600.0})",
       "error: invalid type: floating point, expected i64"},
      {R"({"access_token":"a","access_token":"b"})", "error: duplicate field `access_token`"},
      {R"({"Access_token":"a"})", "error: missing field `access_token`"},
      {R"({"\u0061ccess_token":"a"} )", "a|-|-"},
      {R"(["a"])", "a|-|-"},
      {R"(["a","r",7])", "a|r|7"},
      {R"(["a",null,null])", "a|-|-"},
      {R"([])", "error: invalid length 0, expected struct CodexTokenResponse with 3 elements"},
      {R"(["a","r",7,1])", "error: invalid length 4, expected fewer elements in array"},
      // The reader's texts quote nothing of the input (it may hold a token).
      {R"("a")", "error: invalid type: string, expected struct CodexTokenResponse"},
  };
  for (const auto& [text, want] : cases) {
    // Error texts may go on after the part quoted in the table, so only their beginning is
    // compared.
    const auto got = outcome(read_codex_token_response(text), show_codex);
    EXPECT_TRUE(got.starts_with(want)) << text << " gave " << got;
  }
}

TEST(SignInRecords, StoredTokensAndTokenResponse) {
  EXPECT_EQ(outcome(read_codex_oauth_tokens(R"(["a","r",5,"id"])"), show_tokens), "a|r|5|id");
  // All four values are required here, so a short array is refused instead of being filled with
  // absent values.
  EXPECT_TRUE(outcome(read_codex_oauth_tokens(R"(["a","r",5])"), show_tokens)
                  .starts_with(
                      "error: invalid length 3, expected struct CodexOAuthTokens with 4 elements"));
  EXPECT_TRUE(
      outcome(read_codex_oauth_tokens(
                  R"({"access_token":"a","refresh_token":"r","expires_at_unix_seconds":1})"),
              show_tokens)
          .starts_with("error: missing field `account_id`"));
  // Unlike the Codex response, this record refuses an array that stops after the token. Absent
  // values must be held by null, as in the next check.
  EXPECT_TRUE(
      outcome(read_token_response(R"(["a"])"), show_token_response)
          .starts_with("error: invalid length 1, expected struct TokenResponse with 3 elements"));
  // The array form nests: the third value is itself a user record given as an array, and its id is
  // "u1".
  EXPECT_EQ(outcome(read_token_response(R"(["a",null,["u1",null]])"), show_token_response),
            "a|-|u1");
  // A failure inside the nested user surfaces as the error of the whole response.
  EXPECT_TRUE(outcome(read_token_response(R"({"access_token":"a","user":{"email":"e"}})"),
                      show_token_response)
                  .starts_with("error: missing field `id`"));
  auto config = read_provider_config(R"(["n","https://a","https://t","c","http://127.0.0.1/cb"])");
  ASSERT_TRUE(config) << config.error().text;
  // The token address is the third of five values, so this catches two neighbouring addresses
  // being swapped in the field order.
  EXPECT_EQ(config->token_url, "https://t");
}

TEST(ChatRecords, BothForms) {
  auto message = json::decode<ChatRequestMessage>(json::Value::parse(R"(["user","hi"])"));
  ASSERT_TRUE(message);
  EXPECT_EQ(message->content, "hi");
  EXPECT_TRUE(json::decode<ChatRequestMessage>(json::Value::parse(R"(["user"])"))
                  .error()
                  .text.starts_with(
                      "invalid length 1, expected struct ChatRequestMessage with 2 elements"));
  // "Role" is passed over as an unknown key, so the error names the field that was not found and
  // not the one that was misspelt.
  EXPECT_EQ(json::decode<ChatRequestMessage>(json::Value::parse(R"({"Role":"user","content":""})"))
                .error()
                .text,
            "missing field `role`");
  auto tool = json::decode<ChatToolDefinition>(json::Value::parse(R"(["t",null,"{}"])"));
  ASSERT_TRUE(tool);
  EXPECT_FALSE(tool->description);
  // The optional description sits in the middle, so it cannot be dropped from an array. Two values
  // are refused, and "{}" is not taken for the description.
  EXPECT_TRUE(json::decode<ChatToolDefinition>(json::Value::parse(R"(["t","{}"])"))
                  .error()
                  .text.starts_with(
                      "invalid length 2, expected struct ChatToolDefinition with 3 elements"));
}

}  // namespace
}  // namespace quorvane::commands
