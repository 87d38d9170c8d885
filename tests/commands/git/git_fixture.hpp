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
  // Leaves a merge of branch "other" into main stopped on a conflict in
  // `file`, which each side committed with its own `ours` and `theirs`.
  // Answers whether git stopped so.
  [[nodiscard]] bool merge_with_conflict(const std::string& file, const std::string& ours,
                                         const std::string& theirs) const {
    git({"switch", "-q", "main"});
    git({"switch", "-q", "-c", "other"});
    write(file, theirs);
    commit_all("theirs");
    git({"switch", "-q", "main"});
    write(file, ours);
    commit_all("ours");
    auto merge = run_program({"git", {"merge", "-q", "other"}, str(), std::nullopt, {}});
    return merge && merge->exit_code != 0;
  }
  [[nodiscard]] std::string head() const {
    auto sha = git({"rev-parse", "HEAD"});
    if (!sha.empty()) sha.pop_back();
    return sha;
  }
};

// The program every hook of a hostile repository points at.
class Canary {
 public:
  Canary() {
    write_file(script_, "#!/bin/sh\necho ran >> '" + log_ + "'\nexit 0\n");
    fs::permissions(script_, fs::perms::owner_all);
  }
  [[nodiscard]] const std::string& script() const { return script_; }
  [[nodiscard]] bool ran() const { return fs::exists(log_); }
  void reset() const { fs::remove(log_); }

 private:
  TempDir dir_;
  std::string script_ = dir_.str() + "/canary.sh";
  std::string log_ = dir_.str() + "/ran";
};

// A repository, as one unpacked from an archive may be, whose configuration
// points every program git could start at the canary: fsmonitor, pagers,
// diff drivers and filters for every file, hooks, and signature checks of a
// HEAD that carries a signature header. It holds a modified a.txt and an
// untracked new.txt.
inline void make_hostile(const Repo& repo, const Canary& canary) {
  repo.write("a.txt", "one\ntwo\n");
  repo.write(".gitattributes", "* filter=evil diff=evil\n");
  repo.commit_all("content");
  auto head = repo.head();
  auto tree = repo.git({"rev-parse", "HEAD^{tree}"});
  if (!tree.empty()) tree.pop_back();
  const fs::path object = fs::path(canary.script()).parent_path() / "signed-commit";
  write_file(object, "tree " + tree + "\nparent " + head +
                         "\nauthor Test User <test@example.com> 1700000000 +0000"
                         "\ncommitter Test User <test@example.com> 1700000000 +0000"
                         "\ngpgsig -----BEGIN PGP SIGNATURE-----\n \n iQEzBAABCAAdFiEE\n -----END PGP SIGNATURE-----"
                         "\n\nsigned\n");
  auto signed_commit = repo.git({"hash-object", "-t", "commit", "-w", "--no-filters", object.string()});
  if (!signed_commit.empty()) signed_commit.pop_back();
  repo.git({"update-ref", "HEAD", signed_commit});

  const auto& c = canary.script();
  const fs::path hooks = fs::path(c).parent_path() / "hooks";
  for (const auto& [key, value] : std::vector<std::pair<std::string, std::string>>{
           {"core.fsmonitor", c},
           {"core.pager", c},
           {"pager.log", c},
           {"core.editor", c},
           {"sequence.editor", c},
           {"diff.external", c},
           {"diff.evil.command", c},
           {"diff.evil.textconv", c},
           {"filter.evil.clean", c},
           {"filter.evil.smudge", c},
           {"filter.evil.process", c},
           {"core.hooksPath", hooks.string()},
           {"log.showSignature", "true"},
           {"gpg.program", c},
           {"gpg.ssh.program", c},
           {"gpg.x509.program", c},
       })
    repo.git({"config", key, value});
  fs::create_directories(hooks);
  for (const std::string hook : {"post-index-change", "reference-transaction", "post-checkout", "fsmonitor-watchman"}) {
    fs::copy_file(c, hooks / hook);
    fs::permissions(hooks / hook, fs::perms::owner_all);
  }
  repo.write("a.txt", "one\nTWO\n");
  repo.write("new.txt", "untracked\n");
  canary.reset();
}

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
