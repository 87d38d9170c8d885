/*
 * Runs the plugin helpers and the window-state functions on real files, inside a scratch folder
 * made fresh for each fixture test. The read tests first get scopes from check_plugin_command for
 * the origin {true, "main"} and pass them with a Folders value to read_text_file_in_scope, so the
 * grant and the path check are exercised together. The window-state tests look at permission bits
 * on disk as well as the values read back. The directory test touches no files: it maps numeric
 * codes over fixed paths.
 */
#include "shell/plugins.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "fake_platform.hpp"
#include "shell/window_state.hpp"

namespace quorvane::shell {
namespace {
namespace fs = std::filesystem;

class TempDir : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test's name keep parallel runs apart. The suite's name is not in it,
    // so tests of one name in ReadTextFile and WindowStateFile would get the same path.
    root_ = fs::temp_directory_path() /
            ("quorvane-shell-" + std::to_string(::getpid()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // A killed run leaves its folder behind and process ids are reused, so leftovers go first.
    fs::remove_all(root_);
    fs::create_directories(root_);
  }
  void TearDown() override { fs::remove_all(root_); }
  void write(const fs::path& p, const std::string& text) {
    fs::create_directories(p.parent_path());
    // The stream is a temporary: it closes at the end of the statement, so the text is on disk
    // before the test reads it.
    std::ofstream(p) << text;
  }
  fs::path root_;
};

using ReadTextFile = TempDir;

TEST_F(ReadTextFile, OnlyFilesDirectlyInTheShellIntegrationFolder) {
  Folders folders;
  folders.resource = root_ / "resources";
  write(folders.resource / "shell-integration/bash.sh", "echo hi\n");
  write(folders.resource / "shell-integration/deeper/zsh.sh", "x");
  write(folders.resource / "other.txt", "x");
  write(root_ / "secret", "s");
  // The link itself lies in the permitted folder and only its target is outside, so comparing the
  // path's text would not be enough to refuse it.
  fs::create_symlink(root_ / "secret", folders.resource / "shell-integration/link.sh");
  auto scopes = check_plugin_command("plugin:fs|read_text_file", CallOrigin{true, "main"});
  ASSERT_TRUE(scopes);

  auto ok = read_text_file_in_scope((folders.resource / "shell-integration/bash.sh").string(),
                                    *scopes, folders);
  ASSERT_TRUE(ok) << ok.error().text;
  EXPECT_EQ(*ok, "echo hi\n");

  const std::string si = (folders.resource / "shell-integration").string();
  // A missing file gets the same "forbidden path" answer as one out of scope, and the text repeats
  // the path exactly as it was passed in.
  for (const std::string& path :
       {si + "/deeper/zsh.sh", (folders.resource / "other.txt").string(),
        si + "/link.sh",       // a link that leads outside
        si + "/../../secret",  // climbing out
        si + "/missing.sh", std::string("relative.sh"), std::string("/etc/passwd")}) {
    auto r = read_text_file_in_scope(path, *scopes, folders);
    ASSERT_FALSE(r) << path;
    EXPECT_EQ(r.error().text, "forbidden path: " + path);
  }
}

TEST_F(ReadTextFile, InvalidUtf8IsAnError) {
  Folders folders;
  folders.resource = root_;
  // The byte 0xff cannot occur in UTF-8, so the file is in scope but its content has to fail.
  write(root_ / "shell-integration/bad.sh", std::string("\xff\xfe", 2));
  auto scopes = check_plugin_command("plugin:fs|read_text_file", CallOrigin{true, "main"});
  auto r = read_text_file_in_scope((root_ / "shell-integration/bad.sh").string(), *scopes, folders);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text, "stream did not contain valid UTF-8");
}

TEST(PathPlugin, DirectoryCodes) {
  Folders f;
  f.home = "/home/u";
  f.data = "/home/u/.local/share";
  f.config = "/home/u/.config";
  f.resource = "/opt/q/resources";
  EXPECT_EQ(*resolve_directory(11, f), "/opt/q/resources");
  // Codes 14 and 13 append the application's identifier to the data and config folders, while 11
  // and 21 give their folder unchanged. With just these four fields set, 6 gives Documents under
  // home.
  EXPECT_EQ(*resolve_directory(14, f), "/home/u/.local/share/com.quorvane");
  EXPECT_EQ(*resolve_directory(13, f), "/home/u/.config/com.quorvane");
  EXPECT_EQ(*resolve_directory(21, f), "/home/u");
  EXPECT_EQ(*resolve_directory(6, f), "/home/u/Documents");
  EXPECT_FALSE(resolve_directory(0, f));
  EXPECT_FALSE(resolve_directory(99, f));
}

using WindowStateFile = TempDir;

TEST_F(WindowStateFile, RoundTripPrivately) {
  // The outer result tells failure, the inner optional tells absence: a folder that does not exist
  // yet is a success holding nothing.
  EXPECT_EQ(*read_window_state(root_ / "cfg"), std::nullopt);
  WindowState s{800, 600, 10, 20, true, false, true, false};
  ASSERT_TRUE(write_window_state(root_ / "cfg", s));
  auto back = read_window_state(root_ / "cfg");
  ASSERT_TRUE(back && *back);
  EXPECT_EQ((*back)->width, 800);
  EXPECT_EQ((*back)->y, 20);
  EXPECT_TRUE((*back)->maximized);
  EXPECT_FALSE((*back)->visible);
  struct stat st {};
  ASSERT_EQ(::stat((root_ / "cfg" / kWindowStateFile).c_str(), &st), 0);
  // The mask drops the file-type bits. The folder did not exist before the write, so its 0700
  // below comes from write_window_state as well.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat((root_ / "cfg").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(WindowStateFile, ADamagedFileIsReported) {
  // JSON cut off after the key. The outer result must fail here, so that damage is not mistaken
  // for a first start, which reads as nullopt.
  write(root_ / kWindowStateFile, "{\"main\":");
  EXPECT_FALSE(read_window_state(root_));
}

TEST_F(WindowStateFile, PrivateDirTightensAnExistingFolder) {
  // The mode is set by chmod afterwards because the umask decides what a new folder gets; the test
  // needs a folder that is open to others beforehand.
  fs::create_directories(root_ / "web");
  ::chmod((root_ / "web").c_str(), 0755);
  ASSERT_TRUE(make_private_dir(root_ / "web"));
  struct stat st {};
  ASSERT_EQ(::stat((root_ / "web").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

}  // namespace
}  // namespace quorvane::shell
