/*
 * These tests build small project folders on disk and check which setup hints the detection gives
 * for the marker files in them. A fake probe stands in for the search path, so the results do not
 * depend on the tools installed on the machine. The hints are compared as whole lists, which fixes
 * their order as well as their content. The last two tests leave the hints aside and check the
 * search path lookup with real files and permissions.
 */
#include "commands/setup_detection.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <set>
#include <string>
#include <vector>

namespace quorvane::commands {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

class SetupFolder : public ::testing::Test {
 protected:
  // GoogleTest's fatal assertions cannot be used in a constructor, so a failed mkdtemp aborts the
  // run before any test can work with an empty root_.
  SetupFolder() {
    std::string templ = (fs::temp_directory_path() / "quorvane-setup-XXXXXX").string();
    if (::mkdtemp(templ.data()) == nullptr) std::abort();
    root_ = templ;
  }
  ~SetupFolder() override {
    // The error_code overload reports a failed removal without throwing, which matters because an
    // exception leaving a destructor ends the program.
    std::error_code ec;
    fs::remove_all(root_, ec);
  }

  // A name ending in "/" becomes a folder, any other an empty file.
  void make(const std::vector<std::string>& names) const {
    // Names are handled in order, and opening a file does not create its folder, so list "bin/"
    // before "bin/tool".
    for (const auto& n : names) {
      if (!n.empty() && n.back() == '/')
        fs::create_directories(root_ / n);
      else
        std::ofstream(root_ / n).put('\n');
    }
  }

  // Detection with a fake search path that holds `installed`.
  std::vector<SetupRecommendation> detect(const std::set<std::string>& installed) {
    // The probe also records each name asked for, in order. The record in probed_ grows across
    // calls, so a test that detects twice must clear it in between.
    auto result = detect_setup_with(root_.string(), [&](std::string_view name) {
      probed_.emplace_back(name);
      return installed.count(std::string(name)) > 0;
    });
    // Path errors are not expected here. One is reported as a failure and gives an empty list, so
    // the caller's comparison can still run.
    EXPECT_TRUE(result) << result.error().text;
    return result ? *result : std::vector<SetupRecommendation>{};
  }

  fs::path root_;
  std::vector<std::string> probed_;
};

// "priority: title [action]" per hint, for comparing whole lists briefly.
std::vector<std::string> brief(const std::vector<SetupRecommendation>& hints) {
  // The action is put in brackets only when the hint has one, so "optional: Docker Compose
  // detected" also states that no action is offered.
  std::vector<std::string> out;
  for (const auto& h : hints)
    out.push_back(h.priority + ": " + h.title + (h.action ? " [" + *h.action + "]" : ""));
  return out;
}

// The name becomes part of the test name, so it must be unique within the list and use only
// letters, digits and underscores.
struct DetectCase {
  std::string name;
  std::vector<std::string> files;
  std::set<std::string> installed;
  std::vector<std::string> expected;
};
// Without this overload GoogleTest prints the parameter as raw bytes. It is found by
// argument-dependent lookup, so it must stay in the same namespace as DetectCase.
void PrintTo(const DetectCase& c, std::ostream* os) { *os << c.name; }

// Combining the fixture with the parameter interface gives each case its own new folder.
class DetectSetupCases : public SetupFolder, public ::testing::WithParamInterface<DetectCase> {};

TEST_P(DetectSetupCases, GivesTheHintsInPriorityOrder) {
  make(GetParam().files);
  EXPECT_EQ(brief(detect(GetParam().installed)), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Markers, DetectSetupCases,
    ::testing::Values(
        DetectCase{"EmptyFolder", {}, {}, {}},
        DetectCase{
            "BunLockWinsOverEveryOther",
            {"package.json", "bun.lockb", "yarn.lock", "pnpm-lock.yaml", "package-lock.json"},
            {},
            {"recommended: Bun project detected [bun install]"}},
        DetectCase{"YarnBeforePnpm",
                   {"package.json", "yarn.lock", "pnpm-lock.yaml"},
                   {},
                   {"recommended: Yarn project detected [yarn install]"}},
        DetectCase{"PnpmBeforeNpm",
                   {"package.json", "pnpm-lock.yaml", "package-lock.json"},
                   {},
                   {"recommended: pnpm project detected [pnpm install]"}},
        DetectCase{"NpmLock",
                   {"package.json", "package-lock.json"},
                   {},
                   {"recommended: npm project detected [npm install]"}},
        DetectCase{"NoLockFile",
                   {"package.json"},
                   {},
                   {"recommended: Node.js project detected [npm install]"}},
        DetectCase{"LockFileWithoutPackageJson", {"yarn.lock", "package-lock.json"}, {}, {}},
        DetectCase{"AFolderCountsAsMarker",
                   {"package.json/"},
                   {},
                   {"recommended: Node.js project detected [npm install]"}},
        DetectCase{"MarkersBelowTheTopLevelDoNotCount", {"sub/package.json", "sub/go.mod"}, {}, {}},
        DetectCase{"EnvAlone", {".env"}, {}, {}},
        DetectCase{"EnvExampleWithEnv", {".env.example", ".env"}, {}, {}},
        DetectCase{"EnvExampleWithoutEnv",
                   {".env.example"},
                   {},
                   {"required: Missing .env file [cp .env.example .env]"}},
        DetectCase{
            "Python3Only", {"requirements.txt"}, {"python3"}, {"recommended: Python project"}},
        DetectCase{"NoPython",
                   {".python-version"},
                   {},
                   {"required: Python project [https://www.python.org/downloads]"}},
        DetectCase{"RustFound", {"Cargo.toml"}, {"cargo"}, {"recommended: Rust project"}},
        DetectCase{"DockerComposeYamlAlone",
                   {"docker-compose.yaml"},
                   {},
                   {"required: Docker Compose detected [https://docs.docker.com/get-docker/]"}},
        DetectCase{"EnvThenPackageThenDocker",
                   {"package.json", ".env.example", "docker-compose.yml"},
                   {"docker"},
                   {"required: Missing .env file [cp .env.example .env]",
                    "recommended: Node.js project detected [npm install]",
                    "optional: Docker Compose detected"}},
        DetectCase{"EqualPrioritiesKeepDetectionOrder",
                   {"go.mod", "Cargo.toml"},
                   {},
                   {"required: Rust project [curl --proto '=https' --tlsv1.2 -sSf "
                    "https://sh.rustup.rs | sh]",
                    "required: Go project [https://go.dev/dl/]"}},
        DetectCase{"FoundToolsComeAfterMissingOnes",
                   {"go.mod", "pyproject.toml", "docker-compose.yml"},
                   {"go", "python"},
                   {"required: Docker Compose detected [https://docs.docker.com/get-docker/]",
                    "recommended: Python project", "recommended: Go project"}}),
    [](const auto& info) { return info.param.name; });

TEST_F(SetupFolder, EveryHintCarriesItsFullTexts) {
  make({"package.json", "yarn.lock", "Cargo.toml", "pyproject.toml", ".env.example",
        "docker-compose.yml", "go.mod"});
  std::vector<std::string> found;
  // With no tool found, all hints but Yarn's are required and so keep their order of detection:
  // Rust, Python, env, Docker, Go. Yarn is detected before them but is only recommended, so it
  // moves to the end.
  for (const auto& h : detect({}))
    found.push_back(h.category + "|" + h.title + "|" + h.description);
  EXPECT_THAT(found,
              ElementsAre("runtime|Rust project|Rust toolchain not found. Install it to build this "
                          "project.",
                          "runtime|Python project|Python not found in PATH",
                          "env|Missing .env file|Copy .env.example to .env and fill in values",
                          "build|Docker Compose detected|Docker not found. Install Docker Desktop "
                          "to run services.",
                          "runtime|Go project|Go toolchain not found",
                          "package-manager|Yarn project detected|Install Yarn dependencies"));

  found.clear();
  // With the tools found, only the env hint is still required. Yarn, Rust, Python and Go follow as
  // recommended in order of detection, and Docker, now optional, drops from fourth to last.
  for (const auto& h : detect({"cargo", "python", "docker", "go"}))
    found.push_back(h.category + "|" + h.title + "|" + h.description);
  EXPECT_THAT(found,
              ElementsAre("env|Missing .env file|Copy .env.example to .env and fill in values",
                          "package-manager|Yarn project detected|Install Yarn dependencies",
                          "runtime|Rust project|Rust project detected",
                          "runtime|Python project|Python project detected",
                          "runtime|Go project|Go project detected",
                          "build|Docker Compose detected|Docker Compose services available"));
}

TEST_F(SetupFolder, ProbesOnlyTheToolsTheMarkersAskFor) {
  // Neither package.json nor .env.example leads to a probe, so the record should hold only what
  // requirements.txt asks for.
  make({"package.json", ".env.example", "requirements.txt"});
  detect({"python"});
  // python3 is only tried when python is missing.
  EXPECT_THAT(probed_, ElementsAre("python"));
  // Without this the second list would still begin with the "python" from the first run.
  probed_.clear();
  detect({});
  EXPECT_THAT(probed_, ElementsAre("python", "python3"));
}

TEST_F(SetupFolder, OnlyThePathRuleFailsTheCommand) {
  // The path is checked whatever the probe answers: a relative path is an error even when each
  // tool would be found.
  auto relative = detect_setup_with("project", [](std::string_view) { return true; });
  ASSERT_FALSE(relative);
  EXPECT_EQ(relative.error().text, "Path must be absolute");
  // The folder name "a..b" does not lead out of anything, yet it is refused, so the rule looks for
  // two dots anywhere in the path and not just as a whole path element.
  auto dots = detect_setup((root_ / "a..b").string());
  ASSERT_FALSE(dots);
  EXPECT_EQ(dots.error().text, "Path traversal not allowed");

  std::ofstream(root_ / "plain-file").put('x');
  // A path that does not exist or is not a folder is no error. It simply has no markers, so the
  // result is an empty list.
  for (const auto& path : {root_ / "missing", root_ / "plain-file"}) {
    auto result = detect_setup(path.string());
    ASSERT_TRUE(result) << result.error().text;
    EXPECT_THAT(*result, IsEmpty());
  }
}

TEST_F(SetupFolder, CommandExistsLooksForExecutableFilesOnTheSearchPath) {
  make({"bin/", "other/", "bin/tool", "bin/plain", "bin/folder-tool/"});
  // Files written through a stream have no execute bit, so it is set here. The plain file is given
  // an explicit mode so that the process umask does not matter.
  ASSERT_EQ(::chmod((root_ / "bin/tool").c_str(), 0755), 0);
  ASSERT_EQ(::chmod((root_ / "bin/plain").c_str(), 0644), 0);
  // The link has a name of its own, so "linked" is found through it while "tool" is still absent
  // from the other folder.
  fs::create_symlink(root_ / "bin/tool", root_ / "other/linked");
  const std::string bin = (root_ / "bin").string();
  const std::string other = (root_ / "other").string();
  struct Case {
    std::string name;
    std::string search_path;
    bool found;
  };
  // Empty elements between colons are skipped and the search goes on. A folder is not a match even
  // though its execute bits are set. A name with a slash is refused although root_ joined with
  // "bin/tool" is an executable file, and an empty name matches nothing.
  const Case cases[] = {
      {"tool", bin, true},
      {"tool", other + "::" + bin + ":", true},
      {"linked", other, true},
      {"tool", other, false},
      {"folder-tool", bin, false},
      {"missing", bin, false},
      {"tool", "", false},
      {"bin/tool", root_.string(), false},
      {"", bin, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name + " on " + c.search_path);
    EXPECT_EQ(command_exists_on(c.name, c.search_path), c.found);
  }
}

TEST_F(SetupFolder, EmptyAndRelativeSearchPathElementsAreNotTheWorkingFolder) {
  make({"tool", "sub/", "sub/tool"});
  ASSERT_EQ(::chmod((root_ / "tool").c_str(), 0755), 0);
  ASSERT_EQ(::chmod((root_ / "sub/tool").c_str(), 0755), 0);
  // The working folder belongs to the whole process, so it is put back before the result is
  // checked and before the fixture deletes root_.
  const auto before = fs::current_path();
  fs::current_path(root_);
  // The path splits into an empty element, "/nonexistent", ".", "sub" and "sub/". Seen from root_,
  // the empty element and "." would lead to tool, and the last two to sub/tool, both executable. A
  // false result therefore shows that only absolute elements are searched.
  const bool found = command_exists_on("tool", ":/nonexistent:.:sub:sub/");
  fs::current_path(before);
  EXPECT_FALSE(found);
}

}  // namespace
}  // namespace quorvane::commands
