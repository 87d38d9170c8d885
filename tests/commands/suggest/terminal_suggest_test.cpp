// The two suggestion commands in process: history candidates from a real
// store, the folder-facts cache, and generator rows from real files, a real
// repository and a fake docker on PATH.

#include "commands/terminal_suggest.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>

#include "../git/git_fixture.hpp"
#include "command_history/interceptor.hpp"
#include "command_history/sqlite_store.hpp"

namespace quorvane::commands {
namespace {

using command_history::Shell;
using completer::Suggestion;
using testing::Repo;
using testing::TempDir;
using testing::write_file;
using Strings = std::vector<std::string>;

// Runs the commands on an application state whose history is a real SQLite store in a temporary
// folder. Tests write rows straight into the store and read them back through the commands.
class SuggestTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto store = command_history::SqliteHistoryStore::open(dir_.path() / "command-history.sqlite");
    ASSERT_TRUE(store);
    // Taken before the store is moved into the connection, which owns it from then on. The pointer
    // is good only while that connection lives, so a test that replaces `state_->history` must not
    // call add afterwards.
    store_ = store->get();
    auto connection = std::make_shared<command_history::HistoryConnection>(std::move(*store));
    state_ = app::make_app_state({});
    state_->history = std::make_shared<command_history::CommandInterceptor>(connection, true);
    state_->history->register_pane("w", "pwsh-pane", Shell::kPwsh, std::nullopt);
  }

  // Rows are newest last: each gets a later start time.
  void add(const std::string& command, const std::string& cwd, Shell shell = Shell::kBash) {
    // The counter moves each row one second on from `base_`, so the order is fixed however fast
    // the rows are inserted.
    ASSERT_TRUE(store_->insert_command(command, cwd, "w", "p", shell,
                                       base_ + std::chrono::seconds(++rows_)));
  }

  Strings commands(const std::string& cwd, std::optional<std::string> pane = std::nullopt,
                   std::size_t limit = kHistoryCandidates) {
    Strings out;
    for (const auto& r : load_history_candidates(*state_, cwd, pane, limit))
      out.push_back(r.command);
    return out;
  }

  // The cursor is put at the end of the line. On an error the failure is recorded and an empty
  // list returned, so the test goes on without reading a missing value.
  std::vector<Suggestion> suggest(const std::string& line, const std::string& cwd) {
    auto r = terminal_suggest(line, static_cast<std::uint32_t>(line.size()), cwd, "/bin/bash",
                              std::nullopt, bridge::Managed(state_));
    EXPECT_TRUE(r);
    return r ? *r : std::vector<Suggestion>{};
  }
  std::vector<Suggestion> dynamic(const std::string& line, const std::string& cwd) {
    auto r = terminal_suggest_dynamic(line, static_cast<std::uint32_t>(line.size()), cwd, "bash",
                                      bridge::Managed(state_));
    EXPECT_TRUE(r);
    return r ? *r : std::vector<Suggestion>{};
  }

  // Declared before the state, so it is destroyed after it: the store is closed before its folder
  // is removed.
  TempDir dir_;
  command_history::SqliteHistoryStore* store_ = nullptr;
  std::shared_ptr<app::AppState> state_;
  runtime::UtcTime base_ = runtime::utc_now();
  int rows_ = 0;
};

// Each run counts once: the folder's rows come again among the global ones,
// which once showed a command run once as run twice.
TEST_F(SuggestTest, HistoryCandidatesFolderFirstWithRepeatsCounted) {
  add("ls", "/other");
  add("make build", "/proj");
  // A command of blanks only never becomes a candidate.
  add("  ", "/proj");
  add("Make build", "/proj");
  add("dir", "/proj", Shell::kCmd);
  add("make build", "/elsewhere");
  const auto records = load_history_candidates(*state_, "/proj", std::nullopt, kHistoryCandidates);
  Strings got;
  for (const auto& r : records) got.push_back(r.command);
  // The folder's rows come first, newest first, then the rest. The later run in /elsewhere neither
  // moves "make build" up nor adds a second row; it only raises the count. Commands that differ in
  // case stay apart.
  EXPECT_EQ(got, (Strings{"dir", "Make build", "make build", "ls"}));
  EXPECT_EQ(records[1].count, 1u);
  EXPECT_EQ(records[2].count, 2u);  // run here and in /elsewhere
  EXPECT_EQ(records[2].cwd, "/proj");
  EXPECT_EQ(records[3].count, 1u);
  // A pwsh pane sees the pwsh and cmd family only; an unknown pane sees all.
  EXPECT_EQ(commands("/proj", "pwsh-pane"), Strings{"dir"});
  EXPECT_EQ(commands("/proj", "nobody").size(), 4u);
}

// Of the 60 commands in the folder the newest 50 are returned, "cmd 59" down to "cmd 10". They
// fill the limit, so no room is left for rows from other folders.
TEST_F(SuggestTest, HistoryStopsAtTheLimitBeforeTheGlobalRows) {
  add("global only", "/elsewhere");
  for (int i = 0; i < 60; ++i) add("cmd " + std::to_string(i), "/proj");
  const auto got = commands("/proj");
  ASSERT_EQ(got.size(), 50u);
  EXPECT_EQ(got.front(), "cmd 59");
  EXPECT_EQ(std::count(got.begin(), got.end(), "global only"), 0);
}

// The age is cut to whole seconds before it is compared: 4900 ms counts as 4 and is fresh, 5000 ms
// counts as 5 and is not. An entry stamped later than the given time is fresh too.
TEST(SuggestCache, FreshForUnderFiveWholeSeconds) {
  const auto t = std::chrono::steady_clock::now();
  EXPECT_TRUE(is_fresh(t, t + std::chrono::milliseconds(4900)));
  EXPECT_FALSE(is_fresh(t, t + std::chrono::milliseconds(5000)));
  EXPECT_TRUE(is_fresh(t, t - std::chrono::seconds(1)));
}

TEST_F(SuggestTest, SuggestsFromSpecsHistoryAndCachedFolderFacts) {
  TempDir proj;
  write_file(proj.path() / "package.json", R"({"scripts": {"deploy-staging": "x"}})");
  add("make deploy-prod", proj.str());

  // Value and source must match in the same row, since another source could offer the same value.
  auto has = [](const std::vector<Suggestion>& rows, std::string_view value,
                std::string_view source) {
    return std::any_of(rows.begin(), rows.end(), [&](const Suggestion& s) {
      return s.value == value && s.source.text == source;
    });
  };
  EXPECT_TRUE(has(suggest("git chec", proj.str()), "checkout", "spec:git"));
  EXPECT_TRUE(has(suggest("make dep", proj.str()), "make deploy-prod", "history"));
  EXPECT_TRUE(has(suggest("pnpm deploy", proj.str()), "deploy-staging", "project:package-script"));
  // The facts are cached for the folder: a changed package.json is seen
  // only once the entry has aged.
  write_file(proj.path() / "package.json", R"({"scripts": {"deploy-other": "x"}})");
  EXPECT_FALSE(has(suggest("pnpm deploy", proj.str()), "deploy-other", "project:package-script"));
  {
    // Moves the entry's time back by the five seconds after which it is stale, instead of
    // sleeping. The block releases the lock before the next suggest call, which needs the same
    // cache.
    auto cache = state_->context_cache.lock();
    ASSERT_TRUE(cache);
    (*cache)->at(proj.str()).first -= std::chrono::seconds(5);
  }
  EXPECT_TRUE(has(suggest("pnpm deploy", proj.str()), "deploy-other", "project:package-script"));
}

// The interceptor has no connection here, so "status" has to come from the command specs.
TEST_F(SuggestTest, WithoutAHistoryStoreSuggestionsStillCome) {
  state_->history = std::make_shared<command_history::CommandInterceptor>(nullptr, true);
  const auto rows = suggest("git sta", ".");
  EXPECT_TRUE(std::any_of(rows.begin(), rows.end(),
                          [](const Suggestion& s) { return s.value == "status"; }));
}

Strings values(const std::vector<Suggestion>& rows) {
  Strings out;
  for (const auto& r : rows) out.push_back(r.value);
  return out;
}

TEST_F(SuggestTest, DynamicRowsFromFilesAndTheRepository) {
  Repo repo;
  repo.git({"branch", "feature/login"});
  repo.git({"tag", "v1.0"});
  repo.write("Makefile", "build:\ntest:\n");
  repo.write("package.json", R"({"scripts": {"lint": "eslint", "dev": "vite"}})");

  EXPECT_TRUE(dynamic("git", repo.str()).empty());           // the command word
  EXPECT_TRUE(dynamic("git commit -", repo.str()).empty());  // a flag
  const auto checkout = dynamic("git checkout ", repo.str());
  EXPECT_EQ(values(checkout),
            (Strings{"feature/login", "main", "v1.0"}));  // empty token: score 0, byte order
  EXPECT_EQ(checkout[0].description, "branch");
  EXPECT_EQ(checkout[0].source.text, "generator:git-branches");
  EXPECT_EQ(checkout[2].source.text, "generator:git-tags");
  EXPECT_EQ(checkout[0].tier, completer::PriorityTier::kContext);
  // "git checkout " is 13 bytes long, so the empty token starts at 13.
  EXPECT_EQ(checkout[0].insert_start.value, 13u);

  // "log" is found inside "feature/login", not only at its start. The replaced range is the typed
  // token, bytes 13 to 16, so accepting the row puts the whole branch name in its place.
  const auto login = dynamic("git checkout log", repo.str());
  ASSERT_EQ(values(login), Strings{"feature/login"});
  EXPECT_EQ(login[0].insert_start.value, 13u);
  EXPECT_EQ(login[0].insert_end.value, 16u);

  EXPECT_EQ(values(dynamic("make ", repo.str())), (Strings{"build", "test"}));
  // A cursor past the end counts as the end of the line.
  auto past = terminal_suggest_dynamic("make ", 99, repo.str(), "bash", bridge::Managed(state_));
  ASSERT_TRUE(past);
  EXPECT_EQ(values(*past), (Strings{"build", "test"}));
  // The rows are sorted by name, not kept in the file's order, where lint comes first.
  EXPECT_EQ(values(dynamic("npm run ", repo.str())), (Strings{"dev", "lint"}));
  EXPECT_EQ(dynamic("make t", repo.str())[0].description, "target");
}

TEST_F(SuggestTest, DynamicRowsAreCutAtFifty) {
  Repo repo;
  // Counting from 100 gives each name three digits, so byte order and number order agree.
  for (int i = 0; i < 60; ++i) repo.git({"branch", "b" + std::to_string(100 + i)});
  const auto rows = dynamic("git merge b", repo.str());
  ASSERT_EQ(rows.size(), kMaxDynamicRows);
  // Higher scores first, and equal scores by display text.
  EXPECT_TRUE(
      std::is_sorted(rows.begin(), rows.end(), [](const Suggestion& a, const Suggestion& b) {
        return a.score != b.score ? a.score > b.score : a.display < b.display;
      }));
}

// Puts its own folder first on PATH for as long as it lives, and keeps /bin and /usr/bin for the
// shell and the tools the script uses. Until answer is called the folder has no docker, which
// means "not installed" only on a machine without one in those two folders.
class FakeDocker : public TempDir {
 public:
  FakeDocker() {
    const char* old = std::getenv("PATH");
    saved_ = old != nullptr ? old : "";
    ::setenv("PATH", (str() + ":/bin:/usr/bin").c_str(), 1);
  }
  ~FakeDocker() { ::setenv("PATH", saved_.c_str(), 1); }
  // Every run appends a line to the count file.
  void answer(const std::string& body) const {
    // The run is recorded before `body`, so a script that fails or hangs is counted as well.
    write_file(path() / "docker", "#!/bin/sh\necho run >> '" + str() + "/runs'\n" + body);
    ::chmod((path() / "docker").c_str(), 0755);
  }
  [[nodiscard]] std::size_t runs() const {
    const auto text = testing::read_file(path() / "runs");
    return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
  }

 private:
  std::string saved_;
};

TEST_F(SuggestTest, DockerGeneratorRunsOnceWhileFreshAndFailuresAreNotKept) {
  FakeDocker docker;
  // Each line of the output is one row: the blanks round "web" and the carriage return after "db"
  // are trimmed, the empty line is dropped, and the rows are then sorted.
  docker.answer("printf '  web  \\n\\ndb\\r\\n'\n");
  TempDir proj;
  const auto first = dynamic("docker logs ", proj.str());
  EXPECT_EQ(values(first), (Strings{"db", "web"}));
  ASSERT_FALSE(first.empty());
  EXPECT_EQ(first[0].description, "");
  EXPECT_EQ(first[0].source.text, "generator");
  // The cache holds the whole listing and the typed token filters it afterwards, so another token
  // or subcommand can share one run.
  EXPECT_EQ(values(dynamic("docker stop w", proj.str())), Strings{"web"});
  EXPECT_EQ(docker.runs(), 1u);  // the same argv and folder: served from the cache

  docker.answer("exit 1\n");
  EXPECT_TRUE(dynamic("docker start ", proj.str()).empty());  // ps -a: another key
  EXPECT_TRUE(dynamic("docker start ", proj.str()).empty());
  // One run from the listing above and two from the failed calls.
  EXPECT_EQ(docker.runs(), 3u);  // a failure is not cached
}

// The first call finds no docker and stores that answer. The script added afterwards would be
// found by a new search, so zero runs shows that the stored answer is used.
TEST_F(SuggestTest, MissingDockerIsRememberedAndNeverStarted) {
  FakeDocker docker;  // an empty folder on PATH: no docker
  TempDir proj;
  EXPECT_TRUE(dynamic("docker rmi ", proj.str()).empty());
  docker.answer("echo late\n");
  EXPECT_TRUE(dynamic("docker rmi ", proj.str()).empty());
  EXPECT_EQ(docker.runs(), 0u);
}

TEST_F(SuggestTest, AHangingToolIsKilledAtItsLimit) {
  FakeDocker docker;
  // With exec the shell itself turns into sleep, so the process that is started is the one that
  // hangs, with no child left to hold the output open.
  docker.answer("exec sleep 30\n");
  TempDir proj;
  // Without this check a fake that is not found would also give an empty list, and the timing
  // below would be the only sign.
  ASSERT_TRUE(find_on_path("docker"));
  {
    auto tools = state_->tool_presence_cache.lock();
    (*tools)->emplace("docker", true);  // a known tool gets the shorter limit
  }
  const auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(dynamic("docker exec ", proj.str()).empty());
  const auto took = std::chrono::steady_clock::now() - start;
  // The two bounds together show which limit was used: at least the one for known tools, and less
  // than the one for a first run.
  EXPECT_GE(took, kToolLimit);
  EXPECT_LT(took, kFirstToolLimit);
}

}  // namespace
}  // namespace quorvane::commands
