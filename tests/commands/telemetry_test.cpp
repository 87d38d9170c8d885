/*
 * Checks how the telemetry settings are made up from two sources: the settings row in the
 * database, which holds the anonymous id and the consent, and the environment, which gives the key
 * and the host. Reading the configuration can also write, since the first call stores a new id.
 * The tests change the row with plain SQL between calls to reach states the commands do not
 * produce, and then read the result through the command. Failed writes and a poisoned lock must
 * come back as errors.
 */
#include "commands/telemetry.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

#include "settings_fixture.hpp"

namespace quorvane::commands {
namespace {

using testing::SettingsFixture;

class TelemetryCommandsTest : public SettingsFixture {
 protected:
  void TearDown() override {
    ::unsetenv("POSTHOG_KEY");
    ::unsetenv("POSTHOG_HOST");
    // The base fixture's own clean-up must still run, so it is called last.
    SettingsFixture::TearDown();
  }
  TelemetryConfig config() {
    auto c = get_telemetry_config(state());
    EXPECT_TRUE(c) << c.error().text;
    return c ? *c : TelemetryConfig{};
  }
};

TEST_F(TelemetryCommandsTest, FirstCallMakesOneIdThatIsKept) {
  const auto first = config();
  // 36 characters are 32 hex digits and four hyphens, the text form of a UUID; the 4 at index 14
  // marks a random one.
  ASSERT_EQ(first.distinct_id.size(), 36u);
  for (std::size_t i = 0; i < 36; ++i) {
    const char ch = first.distinct_id[i];
    if (i == 8 || i == 13 || i == 18 || i == 23)
      EXPECT_EQ(ch, '-');
    else
      EXPECT_TRUE((ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'f')) << first.distinct_id;
  }
  EXPECT_EQ(first.distinct_id[14], '4');
  EXPECT_FALSE(first.decided);
  EXPECT_FALSE(first.enabled);
  EXPECT_EQ(config().distinct_id, first.distinct_id);

  // An empty id counts as missing and is replaced, while any other text is kept as it is, even if
  // it is not a UUID.
  exec("UPDATE settings SET anonymous_id = ''");
  const auto replaced = config().distinct_id;
  EXPECT_EQ(replaced.size(), 36u);
  EXPECT_NE(replaced, first.distinct_id);
  exec("UPDATE settings SET anonymous_id = 'not-a-uuid'");
  EXPECT_EQ(config().distinct_id, "not-a-uuid");
}

TEST_F(TelemetryCommandsTest, ConsentAndKeyDecideEnabled) {
  // Enabled needs both a stored yes and a key. Any number but 0 is a yes, as the 2 shows, and NULL
  // means not decided. A case without `stored` must have `set`, because it is dereferenced then.
  struct Case {
    const char* stored;  // SQL value, or nullptr to go through set_telemetry_enabled(true/false)
    std::optional<bool> set;
    const char* key;
    bool decided, enabled;
  } cases[] = {
      {nullptr, true, "phc_k", true, true},  {nullptr, true, nullptr, true, false},
      {nullptr, false, "phc_k", true, false}, {"2", std::nullopt, "phc_k", true, true},
      {"NULL", std::nullopt, "phc_k", false, false},
  };
  ::setenv("POSTHOG_HOST", "http://127.0.0.1:9", 1);
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.stored ? c.stored : (*c.set ? "set true" : "set false")) + " key " +
                 (c.key ? c.key : "none"));
    if (c.key)
      ::setenv("POSTHOG_KEY", c.key, 1);
    else
      ::unsetenv("POSTHOG_KEY");
    if (c.stored)
      exec(std::string("UPDATE settings SET telemetry_enabled = ") + c.stored);
    else
      ASSERT_TRUE(set_telemetry_enabled(*c.set, state()));
    const auto got = config();
    EXPECT_EQ(got.decided, c.decided);
    EXPECT_EQ(got.enabled, c.enabled);
    EXPECT_EQ(got.api_key, c.key ? c.key : "");
    EXPECT_EQ(got.host, "http://127.0.0.1:9");
  }
}

TEST_F(TelemetryCommandsTest, PoisonedLockAndFailedWritesAreErrors) {
  // The trigger makes each update of the id fail, so a new id can be made but not saved. The call
  // must then return the error, not an id that the next call would not know.
  exec("CREATE TRIGGER no_ids BEFORE UPDATE OF anonymous_id ON settings "
       "BEGIN SELECT RAISE(ABORT, 'read-only'); END");
  auto c = get_telemetry_config(state());
  ASSERT_FALSE(c);
  EXPECT_EQ(c.error().text.rfind("SQLite error: ", 0), 0u) << c.error().text;
  exec("DROP TRIGGER no_ids");
  {
    auto g = state_->db->lock();
    ASSERT_TRUE(g);
    EXPECT_TRUE((*g)->get_settings()->anonymous_id.value_or("").empty());  // nothing kept
  }
  state_->db->poison();
  EXPECT_EQ(get_telemetry_config(state()).error().text, "poisoned lock: another task failed inside");
  EXPECT_EQ(set_telemetry_enabled(true, state()).error().text,
            "poisoned lock: another task failed inside");
}

}  // namespace
}  // namespace quorvane::commands
