/*
 * Checks the on-disk history of a pane: a folder per workspace and pane id, holding the raw output
 * in scrollback.bin and a description in meta.json. A HistoryWriter creates both files, takes
 * output through append, and finishes the description on close or when it is destroyed. The tests
 * read the files back directly or through read_scrollback, so they see what has reached the disk
 * and not what the writer still buffers. Ids become path components, which is why their validation
 * is tested here too.
 */
#include "app/scrollback.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

namespace quorvane::app {
namespace {

// Reads in binary mode so that the byte-for-byte comparisons hold. A file that cannot be opened
// also gives an empty string.
std::string slurp(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

class ScrollbackTest : public ::testing::Test {
 protected:
  // The process id and test name keep parallel runs apart. The folder is removed but not created,
  // because creating it is the writer's work and one test checks that a refused id leaves it
  // absent.
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("quorvane-scrollback-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  HistoryWriter make() {
    // The quotes in the working directory make the metadata tests cover JSON escaping.
    auto w = HistoryWriter::create(dir_, "ws", "pane", "/home/u \"q\"", 80, 24);
    EXPECT_TRUE(w) << w.error().text;
    return std::move(*w);
  }
  std::filesystem::path dir_;
};

// The length limit is 128: that many characters pass and 129 fail. A dot is accepted inside a
// name, as in a.b_c-D9, but not at its start and not doubled. The NUL case passes its length
// explicitly, since a plain literal would end at the NUL and test just "a".
TEST(PathComponent, AllowList) {
  struct Case {
    std::string id;
    bool ok;
  } cases[] = {
      {"3f1c2d4e-0000-4000-8000-000000000000", true},
      {"a.b_c-D9", true},
      {std::string(128, 'a'), true},
      {std::string(129, 'a'), false},
      {"", false},
      {".", false},
      {"..", false},
      {".hidden", false},
      {"a/b", false},
      {"a\\b", false},
      {"a..b", false},
      {"C:", false},
      {"a b", false},
      {std::string("a\0b", 3), false},
      {"\xc3\xa9", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    auto r = validate_path_component(c.id);
    EXPECT_EQ(r.has_value(), c.ok);
    if (!r) {
      EXPECT_EQ(r.error().text, "Unsafe ID segment: " + c.id);
    }
  }
}

TEST_F(ScrollbackTest, RefusedIdsCreateNothingAndTheWorkspaceIsCheckedFirst) {
  // Both ids are unacceptable, so the id named in the error shows which one was looked at first.
  auto w = HistoryWriter::create(dir_, "../ws", "", "/", 1, 1);
  ASSERT_FALSE(w);
  EXPECT_EQ(w.error().text, "Unsafe ID segment: ../ws");
  EXPECT_FALSE(std::filesystem::exists(dir_));
}

TEST_F(ScrollbackTest, MetaFileAtCreationAndAfterClose) {
  auto w = make();
  const auto meta = dir_ / "ws" / "pane" / "meta.json";
  const std::string started = w.meta().started_at;
  EXPECT_EQ(started.substr(started.size() - 6), "+00:00");
  // The exact text is fixed: two-space indent, this key order, and no newline after the closing
  // brace.
  EXPECT_EQ(slurp(meta),
            "{\n  \"cwd\": \"/home/u \\\"q\\\"\",\n  \"cols\": 80,\n  \"rows\": 24,\n  "
            "\"started_at\": \"" +
                started + "\"\n}");
  EXPECT_EQ(slurp(dir_ / "ws" / "pane" / "scrollback.bin"), "");
  // Private as the rest of the data folder, whatever the umask.
  for (const auto& folder : {dir_, dir_ / "ws", dir_ / "ws" / "pane"})
    EXPECT_EQ(std::filesystem::status(folder).permissions(), std::filesystem::perms::owner_all)
        << folder;
  ASSERT_TRUE(w.close(0));
  const auto text = slurp(meta);
  EXPECT_NE(text.find("\",\n  \"ended_at\": \""), std::string::npos) << text;
  // Starts with the quote that ends the ended_at value, so the match also proves that exit_code
  // follows it directly and is the last key.
  const std::string tail = "\",\n  \"exit_code\": 0\n}";
  EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
  // Only the first close counts.
  ASSERT_TRUE(w.close(5));
  EXPECT_EQ(slurp(meta), text);
}

// The end is written as a new file put in place: a reader of the old one
// still sees it whole, and no temporary file stays behind.
TEST_F(ScrollbackTest, MetaFileIsReplacedWholeNotRewrittenInPlace) {
  auto w = make();
  const auto meta = dir_ / "ws" / "pane" / "meta.json";
  const std::string before = slurp(meta);
  // Opened before the close and read after it. An open file keeps its old contents when another
  // file is renamed over its name, whereas a rewrite in place would show through this reader.
  std::ifstream old_reader(meta);
  ASSERT_TRUE(w.close(3));
  const std::string seen(std::istreambuf_iterator<char>(old_reader), {});
  EXPECT_EQ(seen, before);
  EXPECT_NE(slurp(meta).find("\"exit_code\": 3"), std::string::npos);
  // The two entries are meta.json and scrollback.bin; a leftover temporary file would make three.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_ / "ws" / "pane"),
                          std::filesystem::directory_iterator()),
            2);
}

// The inner braces destroy the writer before the file is read. Destruction records the end time,
// but no exit code is known, so the key is missing and not null or 0.
TEST_F(ScrollbackTest, CloseWithoutCodeAndDropBothLeaveTheCodeOut) {
  { auto w = make(); }
  const auto text = slurp(dir_ / "ws" / "pane" / "meta.json");
  EXPECT_NE(text.find("\"ended_at\""), std::string::npos);
  EXPECT_EQ(text.find("exit_code"), std::string::npos);
}

TEST_F(ScrollbackTest, BufferedUntilCloseThenReadBackWhole) {
  auto w = make();
  const std::string small = "hello\x1b[1m";
  ASSERT_TRUE(w.append({reinterpret_cast<const std::uint8_t*>(small.data()), small.size()}));
  // An empty chunk is accepted and adds nothing, as the exact comparison after the flush confirms.
  ASSERT_TRUE(w.append({}));
  auto before = read_scrollback(dir_, "ws", "pane");
  ASSERT_TRUE(before);
  EXPECT_TRUE(before->empty());
  EXPECT_TRUE(w.buffered());
  ASSERT_TRUE(w.flush());
  EXPECT_FALSE(w.buffered());
  auto flushed = read_scrollback(dir_, "ws", "pane");
  ASSERT_TRUE(flushed);
  EXPECT_EQ(std::string(flushed->begin(), flushed->end()), small);
  ASSERT_TRUE(w.close(std::nullopt));
  // Appending after close reports success but drops the bytes: the file still holds the text once,
  // not twice.
  ASSERT_TRUE(w.append({reinterpret_cast<const std::uint8_t*>(small.data()), small.size()}));
  auto after = read_scrollback(dir_, "ws", "pane");
  ASSERT_TRUE(after);
  EXPECT_EQ(std::string(after->begin(), after->end()), small);
}

// Once a chunk does not fit, nothing more is taken: the file is a prefix of
// the output, never a stream with holes.
TEST_F(ScrollbackTest, CapKeepsACleanPrefix) {
  auto w = make();
  // Leaves 880 bytes of room. The 4096-byte chunk does not fit and is dropped whole, not cut to
  // size. The later 880-byte chunk would fit exactly, but the writer is already full and refuses
  // it too, so bytes_written stays at the cap minus 880. Both appends still return success.
  std::vector<std::uint8_t> big(kScrollbackCapBytes - 880, 'a');
  ASSERT_TRUE(w.append(big));
  std::vector<std::uint8_t> chunk(4096, 'b');
  ASSERT_TRUE(w.append(chunk));
  EXPECT_TRUE(w.full());
  std::vector<std::uint8_t> fits(880, 'c');
  ASSERT_TRUE(w.append(fits));
  EXPECT_EQ(w.bytes_written(), kScrollbackCapBytes - 880);
  ASSERT_TRUE(w.close(std::nullopt));
  auto back = read_scrollback(dir_, "ws", "pane");
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, big);
}

TEST_F(ScrollbackTest, ReadFailures) {
  auto w = make();
  // The workspace folder exists at this point and only the pane is missing, which gives the
  // system's error text. The unsafe id below gets the validation message instead.
  auto unknown = read_scrollback(dir_, "ws", "other");
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().text, "IO error: No such file or directory");
  auto unsafe = read_scrollback(dir_, "..", "pane");
  ASSERT_FALSE(unsafe);
  EXPECT_EQ(unsafe.error().text, "Unsafe ID segment: ..");
}

}  // namespace
}  // namespace quorvane::app
