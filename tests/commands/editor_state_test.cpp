/*
 * Checks that an editor session saved through save_editor_state comes back from load_editor_state
 * intact, and how much survives when the stored data is damaged. Payloads are mostly compared as
 * whole JSON dumps, so a difference in one encoded field fails the assertion. Damaged rows are
 * planted by writing raw column text to the database, past the encoder. Unsaved texts take a
 * second path, a file in the data directory, which one test sets up and then inspects. The last
 * test drives the JSON decoder alone.
 */
#include "commands/editor_state.hpp"

#include <gtest/gtest.h>

#include "settings_fixture.hpp"
#include "test_files.hpp"

namespace quorvane::commands {
namespace {

class EditorStateTest : public testing::SettingsFixture {
 protected:
  // A failed load is recorded as a test failure but still yields an empty payload, since EXPECT
  // does not stop the test and the caller goes on to use the value.
  EditorStatePayload load() {
    auto r = load_editor_state(state());
    EXPECT_TRUE(r) << r.error().text;
    return r ? *r : EditorStatePayload{};
  }
  // Stores column text exactly as given, with a null active file, so a test can plant what the
  // encoder would not produce. The lock is held until return, which ends it before the next
  // load().
  void store_raw(const char* open, const char* cursors, const char* pinned) {
    auto g = state_->db->lock();
    ASSERT_TRUE((*g)->save_editor_state(open, std::nullopt, cursors, pinned));
  }
};

std::string dumped(const EditorStatePayload& p) { return json::dump(json::encode(p)); }

TEST_F(EditorStateTest, FreshDatabaseGivesTheEmptyState) {
  EXPECT_EQ(
      dumped(load()),
      R"({"open_files":[],"active_file":null,"cursor_positions":{},"pinned_files":[],"unsaved_buffers":null})");
}

TEST_F(EditorStateTest, SavedStateReadsBackAndEachSaveReplacesIt) {
  EditorStatePayload p;
  p.open_files = {"/b.ts", "/a.ts", "/c.md"};
  p.active_file = "/a.ts";
  // 4294967295 is the largest 32-bit unsigned value; the codec test below refuses the next one up.
  p.cursor_positions = {{"/a.ts", {3, 7}}, {"/b.ts", {0, 4294967295u}}};
  p.pinned_files = {"/c.md"};
  ASSERT_TRUE(save_editor_state(p, state()));
  EXPECT_EQ(dumped(load()), dumped(p));

  // Leaves the active file, cursors and pins unset, so anything left over from the first save
  // would show in the dump.
  EditorStatePayload second;
  second.open_files = {"/only.txt"};
  ASSERT_TRUE(save_editor_state(second, state()));
  EXPECT_EQ(dumped(load()), dumped(second));
  EXPECT_FALSE(load().active_file);
}

TEST_F(EditorStateTest, EachDamagedColumnFallsBackOnItsOwn) {
  // One unreadable cursor costs only itself.
  store_raw(R"(["/a"])", R"({"/a":{"line":1,"ch":2},"/b":{"line":3},"/c":{"line":true,"ch":0}})",
            R"(["/p"])");
  // "/b" lacks its ch and "/c" has a boolean line, so only "/a" stays; the other two columns are
  // unaffected.
  EXPECT_EQ(
      dumped(load()),
      R"({"open_files":["/a"],"active_file":null,"cursor_positions":{"/a":{"line":1,"ch":2}},"pinned_files":["/p"],"unsaved_buffers":null})");
  // Valid JSON of the wrong shape, an array of one number, empties the whole cursor column.
  store_raw("[]", R"([1])", "[]");
  EXPECT_TRUE(load().cursor_positions.empty());
  store_raw("not json", R"({"/a":[3,7]})", R"([1,2])");
  EXPECT_EQ(
      dumped(load()),
      R"({"open_files":[],"active_file":null,"cursor_positions":{"/a":{"line":3,"ch":7}},"pinned_files":[],"unsaved_buffers":null})");
  // A key given twice in a stored position; a path given twice keeps the last.
  store_raw("[]", R"({"/a":{"line":1,"ch":2,"ch":3}})", "[]");
  // The repeated ch drops the position instead of being read as 2 or 3.
  EXPECT_TRUE(load().cursor_positions.empty());
  store_raw("[]", R"({"/a":{"line":1,"ch":2},"/a":[4,5]})", "[]");
  EXPECT_EQ(
      dumped(load()),
      R"({"open_files":[],"active_file":null,"cursor_positions":{"/a":{"line":4,"ch":5}},"pinned_files":[],"unsaved_buffers":null})");
}

TEST_F(EditorStateTest, StateThatCannotBeWrittenIsRefusedAndNothingIsStored) {
  EditorStatePayload p;
  p.open_files = {"/a"};
  ASSERT_TRUE(save_editor_state(p, state()));
  EditorStatePayload bad;
  bad.open_files = {"/ok"};
  // The byte E9 opens a three-byte UTF-8 sequence that never follows. The open_files of this
  // payload are fine, so finding p unchanged at the end shows that no column was written ahead of
  // the refusal.
  bad.cursor_positions = {{"/caf\xE9", {1, 1}}};
  auto r = save_editor_state(bad, state());
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().text.find("UTF-8"), std::string::npos) << r.error().text;
  EXPECT_EQ(dumped(load()), dumped(p));
}

TEST_F(EditorStateTest, UnsavedTextsAreKeptBesideTheDatabaseForTheUserAloneUntilDropped) {
  state_->data_dir = dir_;
  const auto file = dir_ / kUnsavedBuffersFile;
  EditorStatePayload p;
  p.open_files = {"/p/x;touch P"};
  // Shell characters, a line break and a non-ASCII sign must all come back as plain text.
  p.unsaved_buffers = std::vector<UnsavedBuffer>{
      {"/p/x;touch P", "$(touch PWNED)\nline \xE2\x9C\x93", "old"}, {"/p/b", "b2", ""}};
  ASSERT_TRUE(save_editor_state(p, state()));
  EXPECT_EQ(dumped(load()), dumped(p));
  // Compares the whole mode, so a single group or other bit fails the test.
  EXPECT_EQ(std::filesystem::status(file).permissions(),
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);

  // A save that does not carry them leaves them; one with a text that
  // cannot be written changes nothing at all.
  EditorStatePayload other;
  other.open_files = {"/p/b"};
  ASSERT_TRUE(save_editor_state(other, state()));
  EXPECT_EQ(json::dump(json::encode(load().unsaved_buffers)),
            json::dump(json::encode(p.unsaved_buffers)));
  EditorStatePayload bad = p;
  // This change could be stored by itself. Still finding the files of `other` afterwards shows
  // that the bad text held back the database row too.
  bad.open_files = {"/p/changed"};
  bad.unsaved_buffers = std::vector<UnsavedBuffer>{{"/p/b", "caf\xE9", ""}};
  ASSERT_FALSE(save_editor_state(bad, state()));
  EXPECT_EQ(dumped(load()),
            dumped(EditorStatePayload{other.open_files, {}, {}, {}, p.unsaved_buffers}));

  // An empty list is not the same as an absent one: absent leaves the file alone, empty removes
  // it, and the next load then reports no value.
  p.unsaved_buffers = std::vector<UnsavedBuffer>{};
  ASSERT_TRUE(save_editor_state(p, state()));
  EXPECT_FALSE(std::filesystem::exists(file));
  EXPECT_FALSE(load().unsaved_buffers);

  // A file this build cannot read offers nothing and costs nothing else.
  for (const char* damaged : {"not json", R"([{"path":"/a"}])", "[[[[[[[[[[[[[[[[[[[["}) {
    SCOPED_TRACE(damaged);
    quorvane::testing::write_file(file, damaged);
    auto loaded = load();
    EXPECT_FALSE(loaded.unsaved_buffers);
    EXPECT_EQ(loaded.open_files, p.open_files);
  }
}

// Extra keys are ignored, while negative, fractional, too large or missing numbers are refused.
// 4294967296 is one past the 32-bit range. The last case fails for want of cursor_positions,
// whereas active_file is left out of the accepted cases too and so is optional.
TEST(EditorStatePayloadCodec, CursorPositionForms) {
  struct Case {
    const char* json;
    bool ok;
  } cases[] = {
      {R"({"open_files":[],"cursor_positions":{"/a":[3,7]},"pinned_files":[]})", true},
      {R"({"open_files":[],"cursor_positions":{"/a":{"line":1,"ch":2,"extra":0}},"pinned_files":[]})",
       true},
      {R"({"open_files":[],"cursor_positions":{"/a":{"line":-1,"ch":0}},"pinned_files":[]})",
       false},
      {R"({"open_files":[],"cursor_positions":{"/a":{"line":1.5,"ch":0}},"pinned_files":[]})",
       false},
      {R"({"open_files":[],"cursor_positions":{"/a":{"line":4294967296,"ch":0}},"pinned_files":[]})",
       false},
      {R"({"open_files":[],"cursor_positions":{"/a":[1]},"pinned_files":[]})", false},
      {R"({"open_files":[],"pinned_files":[]})", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    // Each case is well-formed JSON, so the parse result is used unchecked and a refusal can come
    // only from decode.
    auto r = json::decode<EditorStatePayload>(*json::parse(c.json));
    EXPECT_EQ(static_cast<bool>(r), c.ok);
  }
}

}  // namespace
}  // namespace quorvane::commands
