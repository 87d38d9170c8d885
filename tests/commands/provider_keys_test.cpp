#include "commands/provider_keys.hpp"

#include <gtest/gtest.h>

#include "auth/keyring.hpp"
#include "commands/codex.hpp"
#include "support/log_capture.hpp"

namespace quorvane::commands {
namespace {

class ProviderKeys : public ::testing::Test {
 protected:
  void SetUp() override { auth::set_backend(keyring_); }
  void TearDown() override { auth::set_backend(nullptr); }
  [[nodiscard]] std::optional<std::string> stored(std::string_view id) const {
    return keyring_->get(auth::kService, "provider_" + std::string(id));
  }
  std::shared_ptr<auth::MemoryBackend> keyring_ = std::make_shared<auth::MemoryBackend>();
};

TEST_F(ProviderKeys, KeysAreStoredExactlyOrRefusedWithTheFirstFailingRule) {
  struct Case {
    std::string key;
    const char* refusal;  // null: stored as given
  };
  const Case cases[] = {
      {std::string(10240, 'k'), nullptr},
      {std::string(10241, 'k'), "Provider key cannot exceed 10240 bytes"},
      {"", "Provider key cannot be empty"},
      {" ", nullptr},
      {" sk-ant-1 ", nullptr},
      {"sk\tant", nullptr},
      {"sk-ant\r\n", "Provider key cannot contain line breaks"},
      {"sk\n\xc3\xa9", "Provider key cannot contain line breaks"},
      {"cl\xc3\xa9", "Provider key must contain ASCII characters only"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key.size());
    EXPECT_EQ(validate_provider_key(c.key), c.refusal ? std::optional<std::string>(c.refusal) : std::nullopt);
    // The credential store has its own, smaller limit on a secret's size.
    if (c.key.size() > 1000) continue;
    keyring_->put(auth::kService, "provider_anthropic", "previous");
    auto r = set_provider_key("anthropic", c.key);
    if (c.refusal == nullptr) {
      EXPECT_TRUE(r);
      EXPECT_TRUE(stored("anthropic") == c.key);
    } else {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().text, c.refusal);
      EXPECT_TRUE(stored("anthropic") == "previous") << "a refused key replaced the stored one";
    }
  }
}

TEST_F(ProviderKeys, StatusSetAndDeleteRoundTripWithoutLoggingTheKey) {
  testing::LogCapture log({"quorvane_lib::commands::ai"});
  EXPECT_EQ(get_provider_key_status("openai_compat"), false);
  ASSERT_TRUE(set_provider_key("openai_compat", "sk-secret-42"));
  EXPECT_EQ(get_provider_key_status("openai_compat"), true);
  EXPECT_EQ(get_provider_key_status("anthropic"), false);
  ASSERT_TRUE(delete_provider_key("openai_compat"));
  EXPECT_EQ(get_provider_key_status("openai_compat"), false);
  EXPECT_TRUE(delete_provider_key("openai_compat")) << "deleting a missing key succeeds";
  ASSERT_FALSE(set_provider_key("openai_compat", "sk-secret-42\n"));

  const auto text = log.text();
  EXPECT_EQ(text.find("sk-secret-42"), std::string::npos) << text;
  EXPECT_NE(text.find("provider_key_set provider_id='openai_compat'"), std::string::npos);
  EXPECT_NE(text.find("provider_key_get_status provider_id='openai_compat' configured=true"),
            std::string::npos);
  EXPECT_NE(text.find("provider_key_delete provider_id='openai_compat'"), std::string::npos);
  EXPECT_NE(text.find("provider_key_set validation_failed provider_id='openai_compat': "
                      "Provider key cannot contain line breaks"),
            std::string::npos);
}

TEST_F(ProviderKeys, StoreFailuresCarryTheOperationAndTheCause) {
  keyring_->set_fail([](auth::MemoryBackend::Op, std::string_view, std::string_view) {
    return std::optional(auth::KeyringError::platform_failure("bus gone"));
  });
  const std::string cause = auth::KeyringError::platform_failure("bus gone").text();
  EXPECT_EQ(set_provider_key("anthropic", "k").error().text,
            "Failed to set provider key for 'anthropic': " + cause);
  EXPECT_EQ(get_provider_key_status("anthropic").error().text,
            "Failed to get_status provider key for 'anthropic': " + cause);
  EXPECT_EQ(delete_provider_key("anthropic").error().text,
            "Failed to delete provider key for 'anthropic': " + cause);
}

TEST_F(ProviderKeys, CodexStatusIsTheSignInAndOtherIdsAreRefused) {
  // Expired and without a refresh token: still connected.
  ASSERT_TRUE(store_codex_oauth_tokens({"a.b.c", "", 1, "acct"}));
  EXPECT_EQ(get_provider_key_status("codex"), true);

  const auto size_before = keyring_->size();
  for (const char* id : {"codex", "codex_oauth", "Codex", " codex", "anthropic ", "", "oauth"}) {
    const std::string expected = "Unknown provider id: '" + std::string(id) + "'";
    EXPECT_EQ(set_provider_key(id, "k").error().text, expected);
    EXPECT_EQ(delete_provider_key(id).error().text, expected);
    if (std::string_view(id) != "codex") {
      EXPECT_EQ(get_provider_key_status(id).error().text, expected);
    }
  }
  EXPECT_EQ(keyring_->size(), size_before);
  EXPECT_TRUE(load_codex_oauth_tokens().value().has_value()) << "the Codex tokens were touched";
}

}  // namespace
}  // namespace quorvane::commands
