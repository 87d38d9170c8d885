// Listing, tree, both searches, the icon and a watch as the interface calls
// them through the host, in the wire form it reads.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "host_calls.hpp"
#include "host_process.hpp"
#include "json/json.hpp"

namespace quorvane {
namespace {

using testing::answer;
using testing::HostProcess;

void write(const std::filesystem::path& file, const std::string& text) {
  std::filesystem::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << text;
}

TEST(HostFs, ListSearchIconAndWatchInTheInterfacesWireForm) {
  HostProcess host;
  const std::string root = std::filesystem::canonical(host.data_dir()).string() + "/proj";
  write(root + "/src/main.c", "int main;\n// TODO here\n");
  write(root + "/public/logo.svg", "<svg/>");
  write(root + "/.env", "SECRET=1\n");

  EXPECT_EQ(answer(host, testing::request(1, "list_directory", {{"path", root}})),
            R"({"id":1,"ok":[{"name":"public","path":")" + root + R"(/public","is_dir":true,"git_status":null,"non_utf8":false},)"
            R"({"name":"src","path":")" + root + R"(/src","is_dir":true,"git_status":null,"non_utf8":false}]})");
  EXPECT_EQ(answer(host, testing::request(2, "list_project_tree", {{"projectPath", root}, {"repoPath", nullptr}})),
            R"({"id":2,"ok":[{"relative_path":"public","path":")" + root + R"(/public","is_dir":true,"git_status":null,"non_utf8":false},)"
            R"({"relative_path":"public/logo.svg","path":")" + root + R"(/public/logo.svg","is_dir":false,"git_status":null,"non_utf8":false},)"
            R"({"relative_path":"src","path":")" + root + R"(/src","is_dir":true,"git_status":null,"non_utf8":false},)"
            R"({"relative_path":"src/main.c","path":")" + root + R"(/src/main.c","is_dir":false,"git_status":null,"non_utf8":false}]})");
  EXPECT_EQ(answer(host, testing::request(3, "ripgrep_search", {{"root", root}, {"query", "todo"}, {"caseSensitive", false}})),
            R"({"id":3,"ok":[{"path":")" + root + R"(/src/main.c","line_number":2,"text":"// TODO here","non_utf8":false}]})");
  EXPECT_EQ(answer(host, testing::request(4, "file_name_search", {{"root", root}, {"query", "MAIN"}, {"maxResults", 5}})),
            R"({"id":4,"ok":[{"path":")" + root + R"(/src/main.c","relative_path":"src/main.c","non_utf8":false}]})");
  EXPECT_EQ(answer(host, testing::request(5, "ripgrep_search", {{"root", root}, {"query", ""}, {"caseSensitive", true}})),
            R"({"id":5,"err":"Search query cannot be empty"})");
  EXPECT_EQ(answer(host, testing::request(6, "detect_project_icon", {{"projectPath", root}})),
            R"({"id":6,"ok":")" + root + R"(/public/logo.svg"})");

  EXPECT_EQ(answer(host, testing::request(7, "start_watching", {{"path", root}})), R"({"id":7,"ok":null})");
  write(root + "/src/new.c", "x");
  const auto event = host.read_line();
  ASSERT_TRUE(event);
  EXPECT_EQ(*event, R"({"event":"fs:changed","payload":[")" + root + R"(/src/new.c"]})");
  EXPECT_EQ(answer(host, testing::request(8, "stop_watching", {{"path", root}})), R"({"id":8,"ok":null})");
  EXPECT_EQ(answer(host, testing::request(9, "start_watching", {{"path", root + "/src/main.c"}})),
            R"({"id":9,"err":"Path is not a directory: )" + root + R"(/src/main.c"})");
}

// Names as other systems and scripts write them, found by the spelling the
// user types: a name decomposed (as macOS writes it) by its composed form,
// a Greek name by its own capitals (a final sigma before the dot), a sharp s
// by "SS". Each hit keeps the name's bytes as the disk holds them.
TEST(HostFs, FileNameSearchFindsCanonicallyEqualNamesIgnoringCase) {
  HostProcess host;
  const std::string root = std::filesystem::canonical(host.data_dir()).string() + "/proj";
  const std::string nfd = "notes/cafe\xCC\x81.md",
                    greek = "\xCE\xA3\xCE\x8A\xCE\xA3\xCE\xA5\xCE\xA6\xCE\x9F\xCE\xA3.txt",
                    sharp =
                        "Stra\xC3\x9F"
                        "e.txt";
  for (const auto& name : {nfd, greek, sharp, std::string("cafe.md")}) write(root + "/" + name, "");
  const struct {
    std::string query, found;
  } kCases[] = {
      {"CAF\xC3\x89", nfd}, {greek.substr(0, greek.size() - 4), greek}, {"STRASSE", sharp}};
  int id = 0;
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.found);
    ++id;
    EXPECT_EQ(answer(host, testing::request(id, "file_name_search",
                                            {{"root", root}, {"query", c.query}})),
              R"({"id":)" + std::to_string(id) + R"(,"ok":[{"path":")" + root + "/" + c.found +
                  R"(","relative_path":")" + c.found + R"(","non_utf8":false}]})");
  }
}

// A 3 MiB logo was passed over for a coloured dot. A file far beyond any
// logo, which a repository can carry compressed to nearly nothing, still is.
TEST(HostFs, ALargeLogoIsTheIconAndAHugeFileIsPassedOver) {
  HostProcess host;
  const std::string root = std::filesystem::canonical(host.data_dir()).string();
  write(root + "/large/public/favicon.png", "");
  std::filesystem::resize_file(root + "/large/public/favicon.png", 3u << 20);
  write(root + "/huge/public/favicon.png", "");
  std::filesystem::resize_file(root + "/huge/public/favicon.png", 4ull << 30);
  write(root + "/huge/logo.svg", "<svg/>");
  EXPECT_EQ(answer(host, testing::request(1, "detect_project_icon", {{"projectPath", root + "/large"}})),
            R"({"id":1,"ok":")" + root + R"(/large/public/favicon.png"})");
  EXPECT_EQ(answer(host, testing::request(2, "detect_project_icon", {{"projectPath", root + "/huge"}})),
            R"({"id":2,"ok":")" + root + R"(/huge/logo.svg"})");
}

// Bytes the process has read through read() and its kin, from any file.
std::uint64_t bytes_read(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/io");
  std::string key;
  std::uint64_t value = 0;
  while (in >> key >> value)
    if (key == "rchar:") return value;
  ADD_FAILURE() << "no rchar in /proc/" << pid << "/io";
  return 0;
}

// With a limit of one, the searchers used to read every later file to its
// end after the first hit was found.
TEST(HostFs, TextSearchReadsNoFurtherOnceItsLimitIsMet) {
  HostProcess host;
  const std::filesystem::path root = std::filesystem::canonical(host.data_dir()) / "proj";
  write(root / "a", "");
  write(root / "b", "");
  // The walk takes a folder's entries in the order the file system lists them.
  std::vector<std::filesystem::path> order;
  for (const auto& e : std::filesystem::directory_iterator(root)) order.push_back(e.path());
  ASSERT_EQ(order.size(), 2u);
  const std::string filler_line(63, 'x');
  std::string filler;
  for (int i = 0; i < (2 << 20) / 64; ++i) filler += filler_line + "\n";
  // The hit ends a file long enough that the next one is being read meanwhile.
  write(order[0], filler + "the needle\n");
  constexpr std::uint64_t kBigBytes = 64ull << 20;
  {
    std::ofstream big(order[1], std::ios::binary);
    for (std::uint64_t n = 0; n < kBigBytes; n += filler.size()) big << filler;
  }
  ASSERT_GE(std::filesystem::file_size(order[1]), kBigBytes);

  const std::uint64_t before = bytes_read(host.pid());
  EXPECT_EQ(answer(host, testing::request(1, "ripgrep_search",
                                          {{"root", root.string()}, {"query", "needle"},
                                           {"caseSensitive", true}, {"maxResults", 1}})),
            R"({"id":1,"ok":[{"path":")" + order[0].string() + R"(","line_number":)" +
                std::to_string((2 << 20) / 64 + 1) + R"(,"text":"the needle","non_utf8":false}]})");
  EXPECT_LT(bytes_read(host.pid()) - before, kBigBytes / 2);
}

// A query holding a line feed can match no line: it finds nothing, in any
// case mode, even where its two halves stand on consecutive lines.
TEST(HostFs, AQueryHoldingALineFeedFindsNothing) {
  HostProcess host;
  const std::string root = std::filesystem::canonical(host.data_dir()).string() + "/proj";
  write(root + "/f.txt", "alpha\nbeta\nalpha beta\n");
  int id = 0;
  for (const bool case_sensitive : {true, false})
    for (const char* query : {"alpha\nbeta", "\n", "ALPHA\nBETA\n"}) {
      SCOPED_TRACE(query);
      ++id;
      EXPECT_EQ(answer(host, testing::request(id, "ripgrep_search",
                                              {{"root", root}, {"query", query},
                                               {"caseSensitive", case_sensitive}})),
                R"({"id":)" + std::to_string(id) + R"(,"ok":[]})");
    }
}

std::string read_bytes(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The entries of an answer as "text [non-utf8]" lines, for one field.
std::multiset<std::string> shown(const json::Value& answer, const char* field) {
  std::multiset<std::string> out;
  for (const auto& e : answer.at("ok"))
    out.insert(e.at(field).get<std::string>() + (e.at("non_utf8").get<bool>() ? " [non-utf8]" : ""));
  return out;
}

// A Latin-1 name was listed as its U+FFFD lookalike, so opening it opened
// the real lookalike beside it (and Save overwrote that), a search hit in it
// was reported under the other file, and a folder of such a name made the
// whole tree fail with "Failed to read directory". Now such entries are
// shown lossily but marked, the walk goes through their own bytes, and the
// rest of the tree is listed; the files on disk are the judges.
TEST(HostFs, NamesThatAreNotUtf8AreMarkedAndNeverStandForTheirLookalikes) {
  HostProcess host;
  const std::filesystem::path root = std::filesystem::canonical(host.data_dir()) / "proj";
  const std::string r = root.string();
  const std::string fffd = "\xEF\xBF\xBD";
  write(root / "lookalike-\xE9.txt", "latin1 needle\n");
  write(root / ("lookalike-" + fffd + ".txt"), "real needle\n");
  write(root / "caf\xE9-dir" / "inner.txt", "inner needle\n");
  write(root / "x;touch P", "shell needle\n");
  write(root / "cafe\xCC\x81.txt", "nfd needle\n");  // NFD
  write(root / "zeta" / "after.txt", "after needle\n");

  const auto listing = testing::call(host, json::dump(testing::request(1, "list_directory", {{"path", r}})));
  EXPECT_EQ(shown(listing, "path"),
            (std::multiset<std::string>{r + "/caf" + fffd + "-dir [non-utf8]", r + "/zeta",
                                        r + "/cafe\xCC\x81.txt", r + "/lookalike-" + fffd + ".txt",
                                        r + "/lookalike-" + fffd + ".txt [non-utf8]", r + "/x;touch P"}))
      << json::dump(listing);
  // The name is the Part's lossy text, whatever the mark says.
  EXPECT_EQ(shown(listing, "name").count("lookalike-" + fffd + ".txt [non-utf8]"), 1u);

  const auto tree = testing::call(
      host, json::dump(testing::request(2, "list_project_tree", {{"projectPath", r}, {"repoPath", nullptr}})));
  EXPECT_EQ(shown(tree, "relative_path"),
            (std::multiset<std::string>{"caf" + fffd + "-dir [non-utf8]", "caf" + fffd + "-dir/inner.txt [non-utf8]",
                                        "zeta", "zeta/after.txt", "cafe\xCC\x81.txt",
                                        "lookalike-" + fffd + ".txt", "lookalike-" + fffd + ".txt [non-utf8]",
                                        "x;touch P"}))
      << json::dump(tree);

  const auto text_hits = testing::call(
      host, json::dump(testing::request(3, "ripgrep_search", {{"root", r}, {"query", "needle"}, {"caseSensitive", true}})));
  EXPECT_EQ(shown(text_hits, "path"),
            (std::multiset<std::string>{r + "/caf" + fffd + "-dir/inner.txt [non-utf8]", r + "/zeta/after.txt",
                                        r + "/cafe\xCC\x81.txt", r + "/lookalike-" + fffd + ".txt",
                                        r + "/lookalike-" + fffd + ".txt [non-utf8]", r + "/x;touch P"}))
      << json::dump(text_hits);
  // Each hit's line is its own file's, so the marked one is the Latin-1 file.
  for (const auto& hit : text_hits.at("ok")) {
    if (hit.at("path") == r + "/lookalike-" + fffd + ".txt") {
      EXPECT_EQ(hit.at("text"), hit.at("non_utf8").get<bool>() ? "latin1 needle" : "real needle");
    }
  }

  const auto name_hits = testing::call(
      host, json::dump(testing::request(4, "file_name_search", {{"root", r}, {"query", "lookalike"}})));
  EXPECT_EQ(shown(name_hits, "relative_path"),
            (std::multiset<std::string>{"lookalike-" + fffd + ".txt", "lookalike-" + fffd + ".txt [non-utf8]"}))
      << json::dump(name_hits);

  // Every unmarked path opens and saves its own file; the Latin-1 file
  // beside the lookalike keeps its bytes.
  int id = 10;
  for (const auto& entry : listing.at("ok")) {
    if (entry.at("is_dir").get<bool>() || entry.at("non_utf8").get<bool>()) continue;
    const std::string path = entry.at("path").get<std::string>();
    SCOPED_TRACE(path);
    const auto read = testing::call(host, json::dump(testing::request(++id, "read_file", {{"path", path}})));
    EXPECT_EQ(read.value("ok", ""), read_bytes(path)) << json::dump(read);
    ++id;
    EXPECT_EQ(testing::call(host, json::dump(testing::request(id, "write_file", {{"path", path}, {"content", "saved\n"}})))
                  .dump(),
              R"({"id":)" + std::to_string(id) + R"(,"ok":null})");
    EXPECT_EQ(read_bytes(path), "saved\n");
  }
  EXPECT_EQ(read_bytes(root / "lookalike-\xE9.txt"), "latin1 needle\n");
  EXPECT_EQ(read_bytes(root / "caf\xE9-dir" / "inner.txt"), "inner needle\n");
  EXPECT_FALSE(std::filesystem::exists(root / "P"));
  EXPECT_FALSE(std::filesystem::exists("P"));
}

}  // namespace
}  // namespace quorvane
