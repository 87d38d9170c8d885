/*
 * Drives the key binding and project setting calls of Database against a fresh migrated file for
 * each test. Two table tests feed accepted and refused input through the setters and compare the
 * exact error text, which also pins the order of the checks. The other two follow rows through
 * replace, delete and list, partly by comparing structs and partly by comparing the encoded JSON.
 * Cases within one table share a database, so the row checks after a loop depend on which cases
 * were accepted.
 */
#include <gtest/gtest.h>

#include "db_fixture.hpp"

namespace quorvane::db {
namespace {

using BindingsTest = testing::DbTest;
using Opt = std::optional<std::string>;

// Common start of each refusal in both tables; a case holds just the part that varies, and an
// empty one means the call must succeed.
const std::string kRefused = "SQLite error: Invalid parameter name: ";

TEST_F(BindingsTest, KeyBindingChecksInTheirOrder) {
  std::string utf8_51;
  // 17 signs of 3 bytes make 51 bytes but only 17 characters, so the refusal below shows that the
  // limit of 50 counts bytes.
  for (int i = 0; i < 17; ++i) utf8_51 += "\xE2\x8C\x98";  // ⌘, 3 bytes each
  struct Case {
    std::string action_id;
    Opt binding;
    std::string error;  // empty: accepted
  };
  const Case cases[] = {
      {std::string(100, 'a'), "Ctrl+K", ""},
      {std::string(101, 'a'), "Ctrl+K", "Invalid action_id: " + std::string(101, 'a')},
      {"", "Ctrl+K", "Invalid action_id: "},
      {"Editor.save-all_2", "Ctrl+S", ""},
      {"has space", "x", "Invalid action_id: has space"},
      {"a/b", "x", "Invalid action_id: a/b"},
      {"caf\xC3\xA9", "x", "Invalid action_id: caf\xC3\xA9"},
      // The id is checked first, also when the binding is absent.
      {"bad id", std::nullopt, "Invalid action_id: bad id"},
      {"fifty", std::string(50, 'k'), ""},
      {"fifty-one", std::string(51, 'k'), "Binding exceeds 50 chars: " + std::string(51, 'k')},
      {"utf8", utf8_51, "Binding exceeds 50 chars: " + utf8_51},
      {"empty", "", ""},
  };
  // The ternary in the loop keeps error() from being read on a success: a wrongly accepted case
  // compares "accepted" with the expected text and fails cleanly.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.action_id);
    auto r = db().set_keybinding(c.action_id, c.binding);
    if (c.error.empty())
      EXPECT_TRUE(r) << r.error().display();
    else
      EXPECT_EQ(r ? "accepted" : r.error().display(), kRefused + c.error);
  }
  // The four accepted cases are the 100-byte id, Editor.save-all_2, fifty and empty. An empty
  // binding is therefore stored as a row, and no refused case left one behind.
  EXPECT_EQ(count("SELECT count(*) FROM keybindings"), 4);
}

TEST_F(BindingsTest, KeyBindingsReplaceDeleteAndListInByteOrder) {
  EXPECT_EQ(json::dump(json::encode(db().get_keybindings().value())), "[]");
  ASSERT_TRUE(db().set_keybinding("b.action", std::nullopt));  // nothing to delete
  ASSERT_TRUE(db().set_keybinding("b.action", "Ctrl+1"));
  ASSERT_TRUE(db().set_keybinding("b.action", "Ctrl+2"));
  ASSERT_TRUE(db().set_keybinding("Z.action", "Ctrl+3"));
  ASSERT_TRUE(db().set_keybinding("a.action", "Ctrl+4"));
  // Byte order puts "Z" (0x5A) before "a" (0x61), which a case-insensitive sort would not. The
  // second write to b.action replaced Ctrl+1 instead of adding a row.
  EXPECT_EQ(db().get_keybindings().value(),
            (std::vector<KeyBindingRow>{
                {"Z.action", "Ctrl+3"}, {"a.action", "Ctrl+4"}, {"b.action", "Ctrl+2"}}));
  ASSERT_TRUE(db().set_keybinding("a.action", std::nullopt));
  EXPECT_EQ(
      json::dump(json::encode(db().get_keybindings().value())),
      R"([{"action_id":"Z.action","binding":"Ctrl+3"},{"action_id":"b.action","binding":"Ctrl+2"}])");
}

TEST_F(BindingsTest, ProjectSettingChecksInTheirOrder) {
  struct Case {
    std::string project_id;
    std::string key;
    Opt value;
    std::string error;
  };
  // The case with both a bad project id and an unknown key must report the id, which shows that
  // the id is checked before the key.
  const Case cases[] = {
      {"proj-1_A", "git_branch_prefix", "me/", ""},
      {std::string(100, 'p'), "terminal_font_size", "13", ""},
      {std::string(101, 'p'), "terminal_font_size", "13",
       "Invalid project_id: " + std::string(101, 'p')},
      {"", "terminal_font_size", "13", "Invalid project_id: "},
      // Dots pass in action ids, not in project ids.
      {"my.proj", "terminal_font_size", "13", "Invalid project_id: my.proj"},
      {"my.proj", "Theme", "x", "Invalid project_id: my.proj"},
      {"p", "Terminal_font_size", "13", "Unknown project setting key: Terminal_font_size"},
      {"p", "theme", "dark", "Unknown project setting key: theme"},
      {"p", "git_branch_prefix", std::string(500, 'v'), ""},
      {"p", "git_branch_prefix", std::string(501, 'v'),
       "Value exceeds 500 chars for key: git_branch_prefix"},
      {"p", "terminal_scrollback_lines", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.project_id + " " + c.key);
    auto r = db().set_project_setting(c.project_id, c.key, c.value);
    if (c.error.empty())
      EXPECT_TRUE(r) << r.error().display();
    else
      EXPECT_EQ(r ? "accepted" : r.error().display(), kRefused + c.error);
  }
  // The refused 501-byte value left the 500-byte one in place. An empty value is kept as a row; it
  // takes an absent value to delete one.
  EXPECT_EQ(db().get_project_settings("p").value(),
            (std::vector<ProjectSettingRow>{{"git_branch_prefix", std::string(500, 'v')},
                                            {"terminal_scrollback_lines", ""}}));
}

TEST_F(BindingsTest, ProjectSettingsDeleteAndStayPerProject) {
  ASSERT_TRUE(db().set_project_setting("p", "terminal_font_family", "Mono"));
  ASSERT_TRUE(db().set_project_setting("q", "terminal_font_family", "Sans"));
  ASSERT_TRUE(db().set_project_setting("p", "terminal_font_family", std::nullopt));
  // The row is already gone here, and deleting it again still counts as success.
  ASSERT_TRUE(db().set_project_setting("p", "terminal_font_family", std::nullopt));
  EXPECT_EQ(db().get_project_settings("p").value(), std::vector<ProjectSettingRow>{});
  EXPECT_EQ(db().get_project_settings("q").value(),
            (std::vector<ProjectSettingRow>{{"terminal_font_family", "Sans"}}));
  // The reader checks nothing: an id the setter refuses lists no rows.
  EXPECT_EQ(db().get_project_settings("a.b' OR 1=1 --").value(), std::vector<ProjectSettingRow>{});
  EXPECT_EQ(json::dump(json::encode(db().get_project_settings("q").value())),
            R"([{"key":"terminal_font_family","value":"Sans"}])");
}

}  // namespace
}  // namespace quorvane::db
