// The credential store against a real Secret Service. with_keyring.sh runs
// this under its own dbus-run-session: with gnome-keyring-daemon started and
// unlocked ("unlocked"), with its keyring locked ("locked"), with no Secret Service on the bus ("absent"), or
// with no session bus at all ("no-bus").

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>

#include "auth/keyring.hpp"

namespace quorvane::auth {
namespace {

// The value of a read, or a test failure naming its error.
std::optional<std::string> ok(const KeyringResult<std::optional<std::string>>& r) {
  if (!r) {
    ADD_FAILURE() << r.error().text();
    return std::nullopt;
  }
  return *r;
}

std::string scenario() {
  const char* s = std::getenv("QUORVANE_KEYRING_SCENARIO");
  return s != nullptr ? s : "";
}

TEST(SecretService, StoresReadsMovesAndRemoves) {
  if (scenario() != "unlocked") GTEST_SKIP() << "needs with_keyring.sh unlocked";
  auto store = make_secret_service_backend();
  set_backend(store);
  ASSERT_TRUE(write_provider_key("anthropic", "sk-test-1"));
  EXPECT_EQ(ok(read_provider_key("anthropic")), "sk-test-1");
  ASSERT_TRUE(write_provider_key("anthropic", "sk-test-2"));  // replaced, not added
  EXPECT_EQ(ok(read_provider_key("anthropic")), "sk-test-2");

  // An entry the earlier name left is found and moved.
  ASSERT_TRUE(store->write(kLegacyService, "oauth_refresh", "legacy-refresh"));
  EXPECT_EQ(ok(read_oauth_token("refresh")), "legacy-refresh");
  EXPECT_TRUE(store->read(kService, "oauth_refresh"));
  EXPECT_TRUE(store->read(kLegacyService, "oauth_refresh").error().is_no_entry());

  // A long payload in pieces, and non-ASCII text intact.
  std::string payload = "{\"t\":\"";
  for (int i = 0; i < 900; ++i) payload += "\xC3\xA9";
  payload += "\"}";
  ASSERT_TRUE(write_provider_oauth_tokens("codex", payload));
  EXPECT_EQ(ok(read_provider_oauth_tokens("codex")), payload);
  EXPECT_EQ(store->read(kService, "provider_codex_oauth"), "chunked:2");
  ASSERT_TRUE(remove_provider_oauth_tokens("codex"));
  EXPECT_EQ(ok(read_provider_oauth_tokens("codex")), std::nullopt);

  ASSERT_TRUE(remove_provider_key("anthropic"));
  EXPECT_EQ(ok(read_provider_key("anthropic")), std::nullopt);
  auto again = remove_oauth_token("access");
  ASSERT_FALSE(again);
  EXPECT_TRUE(again.error().is_no_entry());
  set_backend(nullptr);
}

// Writes the entry that the "locked" run then cannot reach.
TEST(SecretService, Seed) {
  if (scenario() != "seed") GTEST_SKIP() << "run by with_keyring.sh locked";
  set_backend(make_secret_service_backend());
  ASSERT_TRUE(write_oauth_token("access", "seeded"));
  set_backend(nullptr);
}

TEST(NoSecretService, ReportsNoStorageAccessQuickly) {
  if (scenario() != "absent" && scenario() != "no-bus" && scenario() != "locked")
    GTEST_SKIP() << "needs with_keyring.sh locked, absent or no-bus";
  set_backend(make_secret_service_backend());
  const auto start = std::chrono::steady_clock::now();
  auto write = write_oauth_token("access", "secret");
  auto read = read_oauth_token("access");
  const auto took = std::chrono::steady_clock::now() - start;
  ASSERT_FALSE(write);
  EXPECT_EQ(write.error().kind(), KeyringError::Kind::kNoStorageAccess) << write.error().text();
  EXPECT_TRUE(write.error().text().starts_with("Couldn't access platform secure storage: "));
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error().kind(), KeyringError::Kind::kNoStorageAccess) << read.error().text();
  // Each call gives up after the 5 s limit at the latest; two calls.
  EXPECT_LT(took, std::chrono::seconds(12));
  set_backend(nullptr);
}

}  // namespace
}  // namespace quorvane::auth
