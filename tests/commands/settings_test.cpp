/*
 * These tests run the settings commands against a real SQLite database that the fixture creates
 * afresh for each test, then check what was stored by reading it back. Scalar settings are checked
 * through the row encoded as JSON, and presets, key bindings and project settings through their
 * own read commands or the raw column text. Most tests walk a table of cases over one shared row,
 * so a case sees what earlier cases stored. Refusals are held to exact error texts and must leave
 * the stored values as they were.
 */
#include "commands/settings.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "settings_fixture.hpp"

namespace quorvane::commands {
namespace {

using testing::SettingsFixture;

// Refusals from update_setting, set_keybinding and set_project_setting carry this prefix before
// their own message. The terminal AI setters return their message bare, so their table compares
// without it.
constexpr const char* kInvalidParameter = "SQLite error: Invalid parameter name: ";

class SettingsCommandsTest : public SettingsFixture {
 protected:
  // The row as the interface receives it.
  json::Value row() {
    // A helper that returns a value cannot use ASSERT, so a failed read is recorded with EXPECT
    // and a null JSON value goes back to the test.
    auto s = get_all_settings(state());
    EXPECT_TRUE(s) << s.error().text;
    return s ? json::encode(*s) : json::Value();
  }
  // Reads the column text without the preset decoder, so a test can tell "reads as empty" from
  // "was overwritten". It takes the lock itself and checks neither result, so call it only with a
  // healthy lock and a readable row.
  std::optional<std::string> stored_presets() {
    auto g = state_->db->lock();
    return (*g)->get_settings()->terminal_presets;
  }
};

TEST_F(SettingsCommandsTest, FreshRowIsCreatedWithEveryKeyInOrder) {
  const auto r = row();
  // The count and the two end keys pin the shape of the row, so a new column must be added here
  // too. A container that sorted its keys would put confirm_on_quit before id and fail the next
  // check.
  ASSERT_EQ(r.size(), 31u);
  EXPECT_EQ(r.begin().key(), "id");
  EXPECT_EQ((--r.end()).key(), "telemetry_enabled");
  EXPECT_EQ(r["id"], 1);
  EXPECT_EQ(r["theme"], "dark");
  EXPECT_EQ(r["terminal_scrollback_lines"], 5000);
  EXPECT_EQ(r["terminal_ai_model"], "claude-haiku-4-5-20251001");
  // These columns start as null, which differs from a stored value: confirm_on_quit reads 0 only
  // after "0" has been written to it.
  EXPECT_TRUE(r["terminal_ai_base_url"].is_null());
  EXPECT_TRUE(r["confirm_on_quit"].is_null());
}

TEST_F(SettingsCommandsTest, UpdatesReadBackTypedByTheirColumn) {
  // The new value is sent as text whatever the column, and the column decides the type that comes
  // back: "14" returns as the number 14, while "" in a text column stays an empty string. Negative
  // numbers pass, and terminal_presets takes text that is not JSON, which the damaged preset tests
  // below depend on.
  struct Case {
    const char* key;
    const char* value;
    json::Value read_back;
  } cases[] = {
      {"theme", "light", "light"},       {"confirm_on_quit", "0", 0},
      {"terminal_font_family", "", ""},  {"terminal_font_size", "14", 14},
      {"notification_volume", "-3", -3}, {"terminal_presets", "not json", "not json"},
      {"telemetry_enabled", "1", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    ASSERT_TRUE(update_setting(c.key, c.value, state()));
    EXPECT_EQ(row()[c.key], c.read_back);
  }
}

TEST_F(SettingsCommandsTest, RefusedUpdatesChangeNothingAndKeepTheRowReadable) {
  // This read also creates the row, so the comparison at the end covers every column and not just
  // the ones the cases name.
  const auto before = row();
  // Key names are case-sensitive, and a key that appears in the row, such as id, may still be
  // refused for writing. Integer columns want a whole number: "" is not taken as null or 0, and
  // "1.5" is not cut down to 1.
  struct Case {
    const char* key;
    const char* value;
    std::string error;
  } cases[] = {
      {"Theme", "light", "Unknown setting key: Theme"},
      {"id", "2", "Unknown setting key: id"},
      {"terminal_presets_initialized", "1", "Unknown setting key: terminal_presets_initialized"},
      {"review_display_name", "Ann", "Unknown setting key: review_display_name"},
      {"terminal_font_size", "abc", "Invalid integer value for setting key: terminal_font_size"},
      {"confirm_on_quit", "", "Invalid integer value for setting key: confirm_on_quit"},
      {"notification_volume", "1.5", "Invalid integer value for setting key: notification_volume"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    auto r = update_setting(c.key, c.value, state());
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text, kInvalidParameter + c.error);
  }
  // One comparison after all the refusals is enough, since a stray write by any of them would
  // still show in the row.
  EXPECT_EQ(row(), before);
}

TEST_F(SettingsCommandsTest, UpdateBeforeAnyReadIsStored) {
  // No row() call comes first on purpose: the update itself has to make sure the row exists,
  // because an SQL UPDATE on an empty table succeeds and changes nothing. The theme check shows
  // that the other columns still got their defaults.
  ASSERT_TRUE(update_setting("sidebar_side", "right", state()));
  EXPECT_EQ(row()["sidebar_side"], "right");
  EXPECT_EQ(row()["theme"], "dark");
}

TEST_F(SettingsCommandsTest, PoisonedLockIsReported) {
  try {
    // The guard must live inside the try block. The exception then unwinds through its scope, and
    // destroying it during unwinding is what marks the lock as poisoned.
    auto g = state_->db->lock();
    throw std::runtime_error("a task failed");
  } catch (const std::runtime_error&) {
  }
  auto r = get_all_settings(state());
  // Both a read and a write must hand the poisoned lock back as an error, not throw or go on with
  // the connection.
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text, "poisoned lock: another task failed inside");
  EXPECT_EQ(set_terminal_ai_enabled(true, state()).error().text,
            "poisoned lock: another task failed inside");
}

TEST_F(SettingsCommandsTest, TerminalAiSettersCheckBeforeStoring) {
  using Call = std::function<Result<void>()>;
  // These two sit on either side of the model length limit: 256 is the last length accepted and
  // 257 the first refused.
  const std::string ok256(256, 'm');
  const std::string bad257(257, 'm');
  std::string three_byte;
  // Each euro sign takes three bytes in UTF-8, so this is 100 characters but 300 bytes. Its
  // refusal shows that the limit of 256 is counted in bytes.
  for (int i = 0; i < 100; ++i) three_byte += "\u20ac";
  struct Case {
    const char* what;
    // The lambdas capture by reference and run only in the loop below, so the strings they use
    // must stay in scope until it ends.
    Call call;
    const char* column;
    std::optional<json::Value> stored;  // none: refused
    std::string error;
  } cases[] = {
      {"ai on", [&] { return set_terminal_ai_enabled(true, state()); }, "terminal_ai_enabled", 1,
       ""},
      {"auto trigger off", [&] { return set_terminal_ai_auto_trigger(false, state()); },
       "terminal_ai_auto_trigger", 0, ""},
      {"completer off", [&] { return set_terminal_completer_enabled(false, state()); },
       "terminal_completer_enabled", 0, ""},
      {"llm source on", [&] { return set_terminal_completer_llm_source(true, state()); },
       "terminal_completer_llm_source", 1, ""},
      {"privacy", [&] { return set_terminal_ai_privacy_acknowledged(true, state()); },
       "terminal_ai_privacy_acknowledged", 1, ""},
      {"codex", [&] { return set_terminal_ai_provider("codex", state()); }, "terminal_ai_provider",
       "codex", ""},
      {"Anthropic", [&] { return set_terminal_ai_provider("Anthropic", state()); },
       "terminal_ai_provider", std::nullopt, "Invalid provider: Anthropic"},
      {" anthropic", [&] { return set_terminal_ai_provider(" anthropic", state()); },
       "terminal_ai_provider", std::nullopt, "Invalid provider:  anthropic"},
      {"model 256", [&] { return set_terminal_ai_model(ok256, state()); }, "terminal_ai_model",
       ok256, ""},
      {"model 257", [&] { return set_terminal_ai_model(bad257, state()); }, "terminal_ai_model",
       std::nullopt, "Model must be 1..=256 chars"},
      {"model 300 bytes", [&] { return set_terminal_ai_model(three_byte, state()); },
       "terminal_ai_model", std::nullopt, "Model must be 1..=256 chars"},
      {"model empty", [&] { return set_terminal_ai_model("", state()); }, "terminal_ai_model",
       std::nullopt, "Model must be 1..=256 chars"},
      {"url null", [&] { return set_terminal_ai_base_url(std::nullopt, state()); },
       "terminal_ai_base_url", "", ""},
      {"url kept as sent",
       [&] { return set_terminal_ai_base_url("http://Local.Host:8080/v1/", state()); },
       "terminal_ai_base_url", "http://Local.Host:8080/v1/", ""},
      {"url empty", [&] { return set_terminal_ai_base_url("", state()); }, "terminal_ai_base_url",
       std::nullopt, "Base URL must be 1\u20132048 characters; pass null to clear"},
      {"url too long",
       [&] { return set_terminal_ai_base_url("http://h/" + std::string(2040, 'a'), state()); },
       "terminal_ai_base_url", std::nullopt,
       "Base URL must be 1\u20132048 characters; pass null to clear"},
      {"bare host", [&] { return set_terminal_ai_base_url("api.example.com", state()); },
       "terminal_ai_base_url", std::nullopt, "Invalid base URL: relative URL without a base"},
      {"bad port", [&] { return set_terminal_ai_base_url("http://h:99999/", state()); },
       "terminal_ai_base_url", std::nullopt, "Invalid base URL: invalid port number"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Taken anew for each case, since earlier cases have already changed the row. After "codex" is
    // stored, for example, the refused "Anthropic" must leave "codex" in place.
    const auto before = row()[c.column];
    auto r = c.call();
    if (c.stored) {
      ASSERT_TRUE(r) << r.error().text;
      EXPECT_EQ(row()[c.column], *c.stored);
    } else {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().text, c.error);
      EXPECT_EQ(row()[c.column], before);
    }
  }
}

// Description and icon stay unset here, so a test that needs them fills them in itself.
TerminalPreset preset(std::string id, bool auto_apply) {
  TerminalPreset p;
  p.id = std::move(id);
  p.name = "Dev server";
  p.command = "npm run dev";
  p.cwd = "/srv/app";
  p.env = {{"PORT", "3000"}, {"NODE_ENV", "development"}};
  p.auto_apply = auto_apply;
  return p;
}

// Compares through the encoded JSON, which covers each field the encoder writes. A field missing
// from the encoder would go unnoticed here.
bool same(const TerminalPreset& a, const TerminalPreset& b) {
  return json::encode(a) == json::encode(b);
}

TEST_F(SettingsCommandsTest, PresetsRoundTripInOrder) {
  // With nothing saved yet, the read must succeed with an empty list and not fail.
  auto empty = get_terminal_presets(state());
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->empty());

  auto a = preset("a", true);
  a.description = "runs the app";
  a.icon = "rocket";
  const auto b = preset("b", false);  // no description, no icon
  ASSERT_TRUE(save_terminal_presets({a, b}, state()));
  auto back = get_terminal_presets(state());
  ASSERT_TRUE(back);
  ASSERT_EQ(back->size(), 2u);
  EXPECT_TRUE(same((*back)[0], a));
  EXPECT_TRUE(same((*back)[1], b));
  // Looks at the stored text itself, because an unset description or icon must be written as an
  // explicit null, which the decoded presets alone would not show.
  const auto stored = json::parse(*stored_presets());
  EXPECT_TRUE((*stored)[1]["description"].is_null());
  EXPECT_TRUE((*stored)[1]["icon"].is_null());

  // Saving an empty list stores "[]". The column is not set back to null.
  ASSERT_TRUE(save_terminal_presets({}, state()));
  EXPECT_EQ(stored_presets(), "[]");
}

TEST_F(SettingsCommandsTest, SavingPresetsBeforeAnyReadIsStored) {
  // As with update_setting, the save has to create the row itself when nothing has read the
  // settings before.
  ASSERT_TRUE(save_terminal_presets({preset("a", false)}, state()));
  auto back = get_terminal_presets(state());
  ASSERT_TRUE(back);
  EXPECT_EQ(back->size(), 1u);
}

TEST_F(SettingsCommandsTest, DamagedStoredPresetsReadAsEmptyAndStayStored) {
  // The first text lacks its closing bracket, the second has a preset without cwd, and the third
  // is an object where an array is expected. Each must give an empty list and one logged fault,
  // not an error that would stop the caller.
  const std::string damaged[] = {
      R"([{"id":"a","name":"n","command":"c","cwd":"/","env":{},"auto_apply":true})",
      R"([{"id":"a","name":"n","command":"c","env":{},"auto_apply":true}])",
      R"({"id":"a"})",
      // A key given twice in a stored preset, even after a null.
      R"([{"id":"a","id":"b","name":"n","command":"c","cwd":"/","env":{},"auto_apply":true}])",
      R"([{"id":"a","name":"n","description":null,"description":"x","command":"c","cwd":"/","env":{},"auto_apply":true}])",
      // The logged fault must not quote the values: an env value may be a key.
      R"([{"id":"a","name":"n","command":"c","cwd":"/","env":{"K":"sk-SECRET"},"auto_apply":"sk-SECRET"}])",
      R"([{"id":"a","name":"n","command":"c","cwd":"/","env":{"K":"sk-SECRET"}, sk-SECRET])",
  };
  for (const auto& text : damaged) {
    SCOPED_TRACE(text);
    // update_setting does not check this column as JSON, so it can plant the damaged text
    // unchanged.
    ASSERT_TRUE(update_setting("terminal_presets", text, state()));
    ::testing::internal::CaptureStderr();
    auto r = get_terminal_presets(state());
    // Fetch the captured text before any ASSERT. An early return would leave the capture open, and
    // GoogleTest allows only one stderr capture at a time.
    const std::string logged = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(r) << r.error().text;
    EXPECT_TRUE(r->empty());
    // Reading must not repair or clear the column: the text is still there byte for byte, so
    // nothing is lost by opening the presets.
    EXPECT_EQ(stored_presets(), text);
    EXPECT_NE(logged.find("[settings] Failed to parse terminal_presets JSON: "), std::string::npos)
        << logged;
    EXPECT_EQ(logged.find("SECRET"), std::string::npos) << logged;
  }
}

TEST_F(SettingsCommandsTest, OneUnreadablePresetKeepsTheOthersAndItsStoredText) {
  const std::string good_a =
      R"({"id":"a","name":"A","command":"c","cwd":"/","env":{},"auto_apply":true})";
  // The number 1 is not taken as a boolean, so this entry alone is unreadable.
  const std::string bad =
      R"({"id":"b","name":"B","command":"c","cwd":"/","env":{},"auto_apply":1})";
  const std::string twice =
      R"({"id":"c","id":"d","name":"C","command":"c","cwd":"/","env":{},"auto_apply":true})";
  // The entries land at index 0, 1 and 2 of the stored array. The log counts from zero, so the two
  // bad ones are reported as 1 and 2.
  ASSERT_TRUE(
      update_setting("terminal_presets", "[" + good_a + "," + bad + "," + twice + "]", state()));
  ::testing::internal::CaptureStderr();
  auto read = get_terminal_presets(state());
  const std::string logged = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(read) << read.error().text;
  ASSERT_EQ(read->size(), 1u);
  EXPECT_EQ((*read)[0].id, "a");
  EXPECT_NE(logged.find("entry 1 skipped"), std::string::npos) << logged;
  EXPECT_NE(logged.find("entry 2 skipped"), std::string::npos) << logged;

  // The user edits what was shown; the entries this build cannot read stay.
  ASSERT_TRUE(save_terminal_presets({preset("e", false)}, state()));
  const auto stored = json::parse(*stored_presets());
  ASSERT_TRUE(stored && stored->is_array());
  // One saved preset plus the two unreadable entries makes three. The saved list comes first and
  // the kept entries follow in their old order. Entry "a" is gone because it was readable, so
  // leaving it out of the save counts as removing it.
  ASSERT_EQ(stored->size(), 3u);
  EXPECT_EQ((*stored)[0]["id"], "e");
  // Both sides go through parse and dump, so spacing does not matter, but auto_apply must still be
  // the number 1 and not have become true.
  EXPECT_EQ(json::dump((*stored)[1]), json::dump(*json::parse(bad)));
  EXPECT_EQ((*stored)[2]["id"], "d");  // the repeat as parsed: its last value
}

TEST_F(SettingsCommandsTest, PresetsThatCannotBeWrittenAreRefusedAndNothingIsStored) {
  ASSERT_TRUE(save_terminal_presets({preset("a", false)}, state()));
  // A valid preset is saved first, so that the last check compares against real text and not
  // against an empty column.
  const auto before = stored_presets();
  auto bad = preset("b", false);
  // JSON text must be UTF-8, and the byte E9 with nothing after it is not a complete character.
  // The save must report this as an error before it touches the column.
  bad.env["NAME"] = "caf\xE9";  // Latin-1, not UTF-8
  auto r = save_terminal_presets({bad}, state());
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().text.find("UTF-8"), std::string::npos) << r.error().text;
  EXPECT_EQ(stored_presets(), before);
}

TEST(PresetCodec, AcceptsTheArrayFormAndIgnoresOtherKeys) {
  // In the array form the position names the field: id, name, description, command, cwd, env,
  // icon, auto_apply. Reordering the fields would change what such an array means.
  auto array_form = json::parse(R"([["a","n",null,"c","/w",{"K":"V"},"icon",true]])");
  auto r = json::decode<std::vector<TerminalPreset>>(*array_form);
  ASSERT_TRUE(r) << r.error().text;
  EXPECT_EQ(
      json::dump(json::encode(*r)),
      R"([{"id":"a","name":"n","description":null,"command":"c","cwd":"/w","env":{"K":"V"},"icon":"icon","auto_apply":true}])");

  // Two of the eight positions are not enough, as the missing ones are not filled with defaults.
  auto short_array = json::parse(R"(["a","n"])");
  EXPECT_FALSE(json::decode<TerminalPreset>(*short_array));

  // The autoApply key is ignored, so the false under auto_apply stands although the other key says
  // true.
  auto extra = json::parse(
      R"({"id":"a","name":"n","command":"c","cwd":"/","env":{},"auto_apply":false,"autoApply":true})");
  auto e = json::decode<TerminalPreset>(*extra);
  ASSERT_TRUE(e);
  EXPECT_FALSE(e->auto_apply);

  // With only the camel-case key present, auto_apply counts as missing, and the error names the
  // field as it is spelled in the JSON.
  auto camel_only =
      json::parse(R"({"id":"a","name":"n","command":"c","cwd":"/","env":{},"autoApply":true})");
  auto c = json::decode<TerminalPreset>(*camel_only);
  ASSERT_FALSE(c);
  EXPECT_EQ(c.error().text, "missing field `auto_apply`");
}

TEST_F(SettingsCommandsTest, KeyBindingBoundaries) {
  const std::string id100(100, 'a');
  // An action id may hold letters, digits, dots, hyphens and underscores, up to 100 characters,
  // and a binding up to 50. An empty binding is a value of its own and is stored, while nullopt
  // removes the row and is accepted even if there was none.
  struct Case {
    std::string action;
    std::optional<std::string> binding;
    std::string error;  // empty: accepted
  } cases[] = {
      {"git.commit", "Ctrl+Shift+C", ""},
      {"git.commit", "Ctrl+K", ""},  // replaces
      {"never.set", std::nullopt, ""},
      {id100, std::string(50, 'x'), ""},
      {"empty_binding-1", "", ""},
      {id100 + "a", "x", "Invalid action_id: " + id100 + "a"},
      {"", "x", "Invalid action_id: "},
      {"has space", "x", "Invalid action_id: has space"},
      {"a/b", "x", "Invalid action_id: a/b"},
      {"caf\u00e9", "x", "Invalid action_id: caf\u00e9"},
      {"long", std::string(51, 'x'), "Binding exceeds 50 chars: " + std::string(51, 'x')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.action);
    auto r = set_keybinding(c.action, c.binding, state());
    if (c.error.empty()) {
      EXPECT_TRUE(r) << r.error().text;
    } else {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().text, kInvalidParameter + c.error);
    }
  }
  auto rows = get_keybindings(state());
  ASSERT_TRUE(rows);
  // Rows come back sorted by action, not in the order they were set: git.commit went in first but
  // is last here. It appears once, with its second binding, and never.set left no row.
  const std::vector<db::KeyBindingRow> expected = {
      {id100, std::string(50, 'x')}, {"empty_binding-1", ""}, {"git.commit", "Ctrl+K"}};
  EXPECT_EQ(*rows, expected);
  // Removing one of the three rows leaves two.
  ASSERT_TRUE(set_keybinding("git.commit", std::nullopt, state()));
  EXPECT_EQ(get_keybindings(state())->size(), 2u);
}

TEST_F(SettingsCommandsTest, ProjectSettingBoundaries) {
  // Project ids are stricter than action ids, since "p.1" is refused for its dot. A value may be
  // empty or up to 500 characters long, and theme is refused because only some settings can be set
  // per project.
  struct Case {
    std::string project;
    std::string key;
    std::optional<std::string> value;
    std::string error;
  } cases[] = {
      {"p-1", "terminal_scrollback_lines", "9000", ""},
      {"p-1", "terminal_font_size", "14", ""},
      {"p-1", "git_branch_prefix", "", ""},
      {"p-1", "terminal_font_family", std::string(500, 'f'), ""},
      {"p-2", "terminal_font_size", "12", ""},
      {"p.1", "terminal_font_size", "14", "Invalid project_id: p.1"},
      {"", "terminal_font_size", "14", "Invalid project_id: "},
      {"p-1", "theme", "light", "Unknown project setting key: theme"},
      {"p-1", "git_branch_prefix", std::string(501, 'v'),
       "Value exceeds 500 chars for key: git_branch_prefix"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.project + " " + c.key);
    auto r = set_project_setting(c.project, c.key, c.value, state());
    if (c.error.empty()) {
      EXPECT_TRUE(r) << r.error().text;
    } else {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().text, kInvalidParameter + c.error);
    }
  }
  // Only the four rows of p-1 may come back, sorted by key. The terminal_font_size of p-2 would
  // show up as a fifth if the query did not filter by project.
  auto rows = get_project_settings("p-1", state());
  ASSERT_TRUE(rows);
  std::vector<std::string> keys;
  for (const auto& row : *rows) keys.push_back(row.key);
  EXPECT_EQ(keys, (std::vector<std::string>{"git_branch_prefix", "terminal_font_family",
                                            "terminal_font_size", "terminal_scrollback_lines"}));
  // As with key bindings, nullopt deletes the row, so four become three.
  ASSERT_TRUE(set_project_setting("p-1", "terminal_font_size", std::nullopt, state()));
  EXPECT_EQ(get_project_settings("p-1", state())->size(), 3u);
  EXPECT_TRUE(get_project_settings("no such project", state())->empty());
}

}  // namespace
}  // namespace quorvane::commands
