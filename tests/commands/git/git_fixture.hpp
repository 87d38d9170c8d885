#pragma once
// Real repositories in temporary folders, made with the git program, and an
// environment that keeps the machine's own git configuration out.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <sstream>
#include <string>
#include <vector>

#include "commands/git_runner.hpp"

namespace quorvane::commands::testing {

namespace fs = std::filesystem;

class TempDir {
 public:
  TempDir() {
    std::string templ = (fs::temp_directory_path() / "quorvane-git-XXXXXX").string();
    if (::mkdtemp(templ.data()) == nullptr) throw std::runtime_error("mkdtemp");
    path_ = fs::canonical(templ);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  ~TempDir() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  [[nodiscard]] const fs::path& path() const { return path_; }
  [[nodiscard]] std::string str() const { return path_.string(); }

 private:
  fs::path path_;
};

// Runs git in `cwd`; a failure fails the test and answers "".
inline std::string git_in(const fs::path& cwd, std::vector<std::string> args) {
  ProgramCall call{"git", std::move(args), cwd.string(), std::nullopt, {}};
  auto out = run_program(call);
  if (!out) {
    ADD_FAILURE() << "git did not start: " << out.error().text;
    return "";
  }
  if (out->exit_code != 0) {
    std::ostringstream joined;
    for (const auto& a : call.args) joined << ' ' << a;
    ADD_FAILURE() << "git" << joined.str() << " failed: " << out->err;
  }
  return out->out;
}

inline void write_file(const fs::path& file, const std::string& content) {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << content;
}

inline std::string read_file(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// A working tree on branch main, optionally with one commit of README.
class Repo : public TempDir {
 public:
  explicit Repo(bool with_commit = true) {
    git({"init", "-q", "-b", "main"});
    if (with_commit) {
      write("README", "hello\n");
      commit_all("init");
    }
  }
  std::string git(std::vector<std::string> args) const { return git_in(path(), std::move(args)); }
  void write(const std::string& rel, const std::string& content) const { write_file(path() / rel, content); }
  [[nodiscard]] std::string read(const std::string& rel) const { return read_file(path() / rel); }
  void commit_all(const std::string& message) const {
    git({"add", "-A"});
    git({"-c", "user.name=Test User", "-c", "user.email=test@example.com", "commit", "-q", "-m", message});
  }
  [[nodiscard]] std::string head() const {
    auto sha = git({"rev-parse", "HEAD"});
    if (!sha.empty()) sha.pop_back();
    return sha;
  }
};

// Identity for commits, no system or user configuration, main as the
// default branch: the same on every machine.
class GitEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    home_ = std::make_unique<TempDir>();
    write_file(home_->path() / ".gitconfig",
               "[user]\n\tname = Test User\n\temail = test@example.com\n"
               "[init]\n\tdefaultBranch = main\n");
    ::setenv("HOME", home_->str().c_str(), 1);
    ::setenv("GIT_CONFIG_NOSYSTEM", "1", 1);
    ::unsetenv("GIT_DIR");
    ::unsetenv("GIT_WORK_TREE");
  }
  void TearDown() override { home_.reset(); }

 private:
  std::unique_ptr<TempDir> home_;
};

#ifndef QUORVANE_GIT_FIXTURE_KEEPS_ENVIRONMENT
inline const auto* const kGitEnvironment = ::testing::AddGlobalTestEnvironment(new GitEnvironment);
#endif

}  // namespace quorvane::commands::testing
