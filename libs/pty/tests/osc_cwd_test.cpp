/*
 * Checks how a working folder is read out of terminal output and which folders are accepted as
 * plausible. Each table pairs an input with its exact result, so a scan that must find nothing is
 * told apart from one that finds an empty path. Scanning is tested one chunk at a time, and a
 * report cut in two counts for neither half.
 */
#include "pty/osc_cwd.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace quorvane::pty {
namespace {

std::optional<std::string> scan(std::string_view chunk) {
  return scan_cwd_reports(
      std::span(reinterpret_cast<const std::uint8_t*>(chunk.data()), chunk.size()));
}

struct ScanCase {
  const char* name;
  std::string chunk;
  std::optional<std::string> folder;
};

TEST(ScanCwdReportsTest, FindsTheFolderOfTheFirstUsableReport) {
  const std::string esc = "\x1b";
  // Escapes are decoded before the path is judged: in /srv/caf%E9/sub the lone byte E9 is not
  // UTF-8, so that name and all below it go and /srv remains. In /a%FFb the first name is already
  // bad, which leaves the root.
  const ScanCase cases[] = {
      {"OSC 7 with host and escapes", esc + "]7;file://host/home/u/My%20Dir\x07", "/home/u/My Dir"},
      {"OSC 7 with empty host and ST", esc + "]7;file:///tmp/x" + esc + "\\", "/tmp/x"},
      {"escaped slash decodes to a separator", esc + "]7;file:///a%2Fb\x07", "/a/b"},
      {"incomplete escape kept", esc + "]7;file://h/a%2\x07", "/a%2"},
      {"non-hex escape kept", esc + "]7;file://h/a%zz\x07", "/a%zz"},
      {"upper and lower hex", esc + "]7;file://h/%C3%a9\x07", "/\xC3\xA9"},
      {"a name that is not UTF-8 gives its nearest ancestor", esc + "]7;file://h/srv/caf%E9/sub\x07", "/srv"},
      {"down to the root", esc + "]7;file://h/a%FFb\x07", "/"},
      {"payload ends at the first terminator",
       esc + "]7;file://h/a" + esc + "\\" + esc + "]133;A\x07", "/a"},
      {"host without path falls back to OSC 9;9",
       esc + "]7;file://host\x07" + esc + "]9;9;/srv\x07", "/srv"},
      {"not a file URL falls back to OSC 9;9", esc + "]7;http://h/x\x07" + esc + "]9;9;/srv\x07",
       "/srv"},
      {"OSC 7 wins over an earlier OSC 9;9",
       esc + "]9;9;/first\x07" + esc + "]7;file://h/second\x07", "/second"},
      {"unterminated OSC 7 and no OSC 9;9", esc + "]7;file://h/a", std::nullopt},
      {"empty OSC 7 payload", esc + "]7;\x07", std::nullopt},
      {"quoted OSC 9;9", esc + "]9;9;\"/work\"\x07", "/work"},
      {"unquoted OSC 9;9 with ST", esc + "]9;9;/work" + esc + "\\", "/work"},
      {"empty quotes give nothing", esc + "]9;9;\"\"\x07", std::nullopt},
      {"first of two OSC 9;9 reports", esc + "]9;9;/a\x07" + esc + "]9;9;/b\x07", "/a"},
      {"unterminated OSC 9;9", esc + "]9;9;/a", std::nullopt},
      {"chunk cut inside a character", esc + "]7;file://h/a\x07\xC3", "/a"},
      {"a title with the raw name beside the report", esc + "]0;caf\xE9\x07" + esc + "]7;file://h/srv/caf%E9\x07",
       "/srv"},
      {"raw bytes in an OSC 9;9 path", esc + "]9;9;/srv/caf\xE9\x07", "/srv"},
      {"no report", "just output\r\n", std::nullopt},
  };
  for (const ScanCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(scan(c.chunk), c.folder);
  }
}

TEST(ScanCwdReportsTest, AReportSplitAcrossChunksIsFoundInNeither) {
  const std::string chunk = "\x1b]7;file://h/home/u\x07";
  // The cut runs from 1 to size - 1, so neither half is empty; the last cut leaves just the
  // terminator in the second half.
  for (std::size_t at = 1; at < chunk.size(); ++at) {
    SCOPED_TRACE(at);
    EXPECT_EQ(scan(std::string_view(chunk).substr(0, at)), std::nullopt);
    EXPECT_EQ(scan(std::string_view(chunk).substr(at)), std::nullopt);
  }
}

TEST(IsPlausibleCwdTest, AcceptsOnlyBoundedAbsolutePathsWithoutParentSteps) {
  // One slash and kMaxCwdBytes - 1 letters make exactly the limit, which is still accepted; the
  // next string is one byte over it.
  const std::string long_ok = "/" + std::string(kMaxCwdBytes - 1, 'a');
  const std::string too_long = "/" + std::string(kMaxCwdBytes, 'a');
  // Two dots count as a parent step only when they are a whole name, so /a/..b/c passes and /a/..
  // does not. The last folder is built with its length of 4, since a plain literal would end at
  // the NUL and become /a.
  const struct {
    std::string folder;
    bool plausible;
  } cases[] = {
      {"/", true},        {"/home/u", true},
      {"/home/u/", true}, {"/a/./b", true},
      {"/a/..b/c", true}, {long_ok, true},
      {too_long, false},  {"", false},
      {"home/u", false},  {"/a/../b", false},
      {"/a/..", false},   {"/..", false},
      {"C:\\x", false},   {std::string("/a\0b", 4), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.folder);
    EXPECT_EQ(is_plausible_cwd(c.folder), c.plausible);
  }
}

}  // namespace
}  // namespace quorvane::pty
