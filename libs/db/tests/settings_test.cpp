/*
 * Checks the settings table, which holds one row that is read as a whole and written one key at a
 * time. The row comes into being on the first read or write, so tests about refused or spoiled
 * values call get_settings() first to have it in place. Writes arrive as a key and a text; the
 * tests follow how that text lands in the column's own type, which inputs are turned away and what
 * a later read returns. Several tests compare the whole row with fresh_defaults() to show what did
 * or did not change.
 */
#include <gtest/gtest.h>

#include <functional>

#include "db_fixture.hpp"

namespace quorvane::db {
namespace {

using SettingsTest = testing::DbTest;

// Members not assigned here keep the defaults of Settings. A column that gets a new default in the
// database must be changed here too, since the tests compare this value with the row as read.
Settings fresh_defaults() {
  Settings s;
  s.id = 1;
  s.terminal_persistence = 1;
  s.theme = "dark";
  s.file_open_mode = "new-tab";
  s.git_branch_prefix = "";
  s.terminal_scrollback_lines = 5000;
  s.notification_sounds_muted = 0;
  s.notification_volume = 100;
  s.sidebar_side = "left";
  s.sidebar_collapsed_projects = 0;
  s.sidebar_collapsed_git = 0;
  s.sidebar_collapsed_filetree = 0;
  s.command_history_enabled = 1;
  s.terminal_ai_enabled = 0;
  s.terminal_ai_auto_trigger = 1;
  s.terminal_ai_provider = "anthropic";
  s.terminal_ai_model = "claude-haiku-4-5-20251001";
  s.terminal_ai_privacy_acknowledged = 0;
  s.terminal_completer_enabled = 1;
  s.terminal_completer_llm_source = 0;
  return s;
}

TEST_F(SettingsTest, FirstReadCreatesTheRowWithItsDefaults) {
  // Setting up the database writes no row, so the one counted below must come from the first read.
  EXPECT_EQ(count("SELECT count(*) FROM settings"), 0);
  auto s = db().get_settings();
  ASSERT_TRUE(s) << s.error().display();
  EXPECT_EQ(*s, fresh_defaults());
  auto again = db().get_settings();
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, *s);
  EXPECT_EQ(count("SELECT count(*) FROM settings"), 1);

  const auto j = json::encode(*s);
  // Members without a value still get a key, written as null; telemetry_enabled is one of them.
  ASSERT_EQ(j.size(), 31u);
  EXPECT_EQ(j.begin().key(), "id");
  EXPECT_TRUE(j.at("telemetry_enabled").is_null());
  EXPECT_TRUE(json::dump(j).starts_with(
      R"({"id":1,"last_active_workspace_id":null,"terminal_presets":null,)"));
}

TEST_F(SettingsTest, WritesReadBackInTheirColumnsClass) {
  ASSERT_TRUE(db().get_settings());
  // read_back looks at the one member the case wrote.
  struct Case {
    const char* key;
    const char* value;
    std::function<bool(const Settings&)> read_back;
  };
  // Numbers are given as text, as a caller would send them. A minus sign is accepted, and
  // 9223372036854775807, the largest signed 64-bit value, comes back without loss.
  const Case cases[] = {
      {"theme", "light", [](const Settings& s) { return s.theme == "light"; }},
      {"terminal_font_size", "14", [](const Settings& s) { return s.terminal_font_size == 14; }},
      {"confirm_on_quit", "1", [](const Settings& s) { return s.confirm_on_quit == 1; }},
      {"notification_volume", "-3", [](const Settings& s) { return s.notification_volume == -3; }},
      {"terminal_scrollback_lines", "9223372036854775807",
       [](const Settings& s) { return s.terminal_scrollback_lines == INT64_MAX; }},
      // A TEXT column keeps a number as a text.
      {"theme", "5", [](const Settings& s) { return s.theme == "5"; }},
      // An empty text is stored as such, never as NULL.
      {"git_branch_prefix", "", [](const Settings& s) { return s.git_branch_prefix == ""; }},
      {"terminal_ai_base_url", "", [](const Settings& s) { return s.terminal_ai_base_url == ""; }},
      {"telemetry_enabled", "0", [](const Settings& s) { return s.telemetry_enabled == 0; }},
      {"anonymous_id", "8d5e-uuid",
       [](const Settings& s) { return s.anonymous_id == "8d5e-uuid"; }},
  };
  // The cases share one row and nothing is reset between them, so the second "theme" case
  // overwrites the first.
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.key) + " = " + c.value);
    auto w = db().update_setting(c.key, c.value);
    ASSERT_TRUE(w) << w.error().display();
    auto s = db().get_settings();
    ASSERT_TRUE(s) << s.error().display();
    EXPECT_TRUE(c.read_back(*s));
  }
}

TEST_F(SettingsTest, RefusesUnknownKeysAndNonIntegersBeforeWriting) {
  ASSERT_TRUE(db().get_settings());
  // Keys must match exactly: upper case and blanks at either end make a key unknown, and the
  // message quotes the key as given. Being a column is not enough, since id is in the row but
  // cannot be written by key.
  const std::pair<std::string, std::string> cases[] = {
      {"id", "Unknown setting key: id"},
      {"terminal_presets_initialized", "Unknown setting key: terminal_presets_initialized"},
      {"Theme", "Unknown setting key: Theme"},
      {" theme", "Unknown setting key:  theme"},
      {"theme ", "Unknown setting key: theme "},
      {"review_display_name", "Unknown setting key: review_display_name"},
      {"theme = 'x'; --", "Unknown setting key: theme = 'x'; --"},
  };
  for (const auto& [key, message] : cases) {
    // The value "1" would suit both text and integer columns, so the refusal can only be about the
    // key.
    auto w = db().update_setting(key, "1");
    ASSERT_FALSE(w) << key;
    EXPECT_EQ(w.error().display(), "SQLite error: Invalid parameter name: " + message);
  }
  // The whole text must be a decimal integer that fits 64 bits. Blanks, a plus sign, hexadecimal,
  // fractions and exponents are refused, and 99999999999999999999 is too large.
  for (const char* value :
       {"abc", "1.5", "", " 14", "14 ", "+1", "0x10", "99999999999999999999", "1e3"}) {
    auto w = db().update_setting("terminal_font_size", value);
    ASSERT_FALSE(w) << value;
    EXPECT_EQ(w.error().display(),
              "SQLite error: Invalid parameter name: Invalid integer value for setting key: "
              "terminal_font_size");
  }
  auto s = db().get_settings();
  ASSERT_TRUE(s) << s.error().display();
  // The row still equals the defaults, so none of the refused calls wrote anything.
  EXPECT_EQ(*s, fresh_defaults());
}

TEST_F(SettingsTest, AValueOfTheWrongClassFailsReadsUntilRewritten) {
  ASSERT_TRUE(db().get_settings());
  // As a file written by an older build may hold it.
  ASSERT_TRUE(conn().execute("UPDATE settings SET terminal_font_size = 'big'"));
  // SQLite turns text into a number only when it looks like one, so "big" stays text in the
  // column. One value of the wrong class is enough to fail the read of the whole row.
  auto s = db().get_settings();
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().display(),
            "SQLite error: Invalid column type Text at index: 8, name: terminal_font_size");
  // The write must not depend on reading the full row first, or a spoiled value could never be
  // replaced by its key.
  ASSERT_TRUE(db().update_setting("terminal_font_size", "12"));
  EXPECT_TRUE(db().get_settings());
}

TEST_F(SettingsTest, WritingBeforeTheRowExistsCreatesItFirst) {
  ASSERT_EQ(count("SELECT count(*) FROM settings"), 0);
  // On an empty table a bare UPDATE would match no row and lose the value without an error, so the
  // row has to be created before the write.
  ASSERT_TRUE(db().update_setting("theme", "light"));
  EXPECT_EQ(count("SELECT count(*) FROM settings"), 1);
  auto s = db().get_settings();
  ASSERT_TRUE(s) << s.error().display();
  // The row made by a write has the same defaults as one made by a read, apart from the key
  // written.
  auto expected = fresh_defaults();
  expected.theme = "light";
  EXPECT_EQ(*s, expected);
}

}  // namespace
}  // namespace quorvane::db
