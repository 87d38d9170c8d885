// The updater against a release feed on loopback: versions, checks, the
// signature check before anything is replaced, bounded requests, the
// update commands and the required-update gate.

#include "app/updater.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <future>
#include <mutex>
#include <thread>

#include "app/required_update.hpp"
#include "commands/updates.hpp"
#include "log_capture.hpp"
#include "loopback_http.hpp"
#include "release_feed.hpp"

namespace quorvane::app {
namespace {

namespace fs = std::filesystem;
using quorvane::testing::LogCapture;
using quorvane::testing::read_file;
using quorvane::testing::ReleaseFeed;
using quorvane::testing::SigningKey;
using quorvane::testing::write_file;

// Numbers compare by value, so 0.10.0 is above 0.9.9 although the text sorts the other way, and
// beta.10 is above beta.2. A pre-release ranks below its release, a numeric part of it below a
// word, and what follows a plus sign does not count. A leading v is accepted. The result is empty
// when a side is not a full version: two parts, a leading zero, or a dash with nothing behind it.
TEST(Versions, CompareAsReleaseNumbers) {
  struct Case {
    const char* a;
    const char* b;
    std::optional<int> order;
  } cases[] = {
      {"0.3.0", "0.3.0", 0},
      {"0.3.1", "0.3.0", 1},
      {"0.10.0", "0.9.9", 1},
      {"v1.0.0", "1.0.0", 0},
      {"1.0.0-beta.2", "1.0.0", -1},
      {"1.0.0-beta.10", "1.0.0-beta.2", 1},
      {"1.0.0-2", "1.0.0-alpha", -1},
      {"1.0.0+abc", "1.0.0", 0},
      {"2.0.0", "10.0.0", -1},
      {"1.0", "1.0.0", std::nullopt},
      {"01.0.0", "1.0.0", std::nullopt},
      {"x", "1.0.0", std::nullopt},
      {"1.0.0-", "1.0.0", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
    EXPECT_EQ(compare_versions(c.a, c.b), c.order);
  }
}

class UpdaterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the chosen name over the six X characters, so the template has to be a
    // writable array.
    char tmpl[] = "/tmp/quorvane-updater-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    key_ = std::make_unique<SigningKey>(dir_ / "key");
    // The program gets a folder of its own: leftovers() takes whatever else lies beside it for a
    // remnant of an install, and the keys would count.
    fs::create_directories(dir_ / "bin");
    target_ = dir_ / "bin" / "quorvane";
    write_file(target_, "old program");
    ::chmod(target_.c_str(), 0755);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Every call gives a fresh, valid configuration, so a test can alter one field and know where an
  // error comes from. The offered releases are measured against version 0.3.0; the short limits
  // keep a hanging request from stalling the run.
  UpdaterConfig config() const {
    UpdaterConfig c;
    c.endpoint = feed_.endpoint();
    c.pubkey = key_->public_key();
    c.current_version = "0.3.0";
    c.target = target_;
    c.connect_timeout = std::chrono::seconds(2);
    c.check_timeout = std::chrono::seconds(5);
    c.download_timeout = std::chrono::seconds(5);
    return c;
  }
  // Signs the bytes together with the version, so the offer passes both checks. A test that needs
  // a mismatch or release notes calls the feed directly.
  void offer(const std::string& version, const std::string& bytes = "new program") {
    feed_.offer(version, bytes, key_->sign(bytes, version));
  }
  [[nodiscard]] bool leftovers() const {
    for (const auto& e : fs::directory_iterator(target_.parent_path()))
      if (e.path() != target_) return true;
    return false;
  }

  fs::path dir_;
  fs::path target_;
  std::unique_ptr<SigningKey> key_;
  ReleaseFeed feed_;
};

TEST_F(UpdaterTest, BuildRefusesAMissingOrUnusableConfiguration) {
  struct Case {
    const char* what;
    std::function<void(UpdaterConfig&)> change;
    std::string error;
  } cases[] = {
      {"no endpoint", [](auto& c) { c.endpoint.clear(); }, "no update endpoint is configured"},
      {"plain http elsewhere", [](auto& c) { c.endpoint = "http://example.com/latest.json"; },
       "the update endpoint must be an https address: http://example.com/latest.json"},
      {"no key", [](auto& c) { c.pubkey.clear(); }, "no update public key is configured"},
      {"bad key", [](auto& c) { c.pubkey = "RWQnotakey"; }, "invalid update public key"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto cfg = config();
    c.change(cfg);
    auto built = Updater::build(cfg);
    ASSERT_FALSE(built);
    EXPECT_EQ(built.error().text, c.error);
  }
  // The key is accepted as the file, its key line, or the file in base64.
  const auto pub = key_->public_key();
  // The key text has a comment line and then the key; the 56 characters after the first line break
  // are the key alone.
  const auto line = pub.substr(pub.find('\n') + 1, 56);
  // The first two forms must build; the last entry is the one expected to be refused, which the
  // comparison in the loop encodes.
  for (const auto& form : {pub, line, std::string("dW50cnVzdGVkIGNvbW1lbnQ6")}) {
    auto cfg = config();
    cfg.pubkey = form;
    EXPECT_EQ(Updater::build(cfg).has_value(), form != "dW50cnVzdGVkIGNvbW1lbnQ6") << form;
  }
  EXPECT_EQ(feed_.feed_requests(), 0);  // building asks nothing
}

TEST_F(UpdaterTest, CheckFindsOnlyNewerReleases) {
  auto updater = Updater::build(config());
  ASSERT_TRUE(updater) << updater.error().text;
  feed_.offer("0.4.0", "x", key_->sign("x", "0.4.0"), "Faster.");
  auto found = updater->check();
  ASSERT_TRUE(found) << found.error().text;
  // The result has three outcomes: an error, success without a release, and success with one.
  // Hence this second check on the inner optional before it is used.
  ASSERT_TRUE(*found);
  EXPECT_EQ((*found)->version, "0.4.0");
  EXPECT_EQ((*found)->notes, "Faster.");

  for (const char* same_or_older : {"0.3.0", "0.2.9", "v0.3.0"}) {
    offer(same_or_older);
    auto none = updater->check();
    ASSERT_TRUE(none) << none.error().text;
    EXPECT_FALSE(*none) << same_or_older;
  }

  struct Bad {
    std::string body;
    int status;
    std::string error;
  } bad[] = {
      {"[]", 200, "the update feed is not a release document"},
      {R"({"version":"soon"})", 200, "the update feed's version is not a version: soon"},
      {R"({"version":"9.0.0","platforms":{}})", 200,
       "the update feed offers no release for " + platform_key()},
      {"{}", 404, "the update feed request failed: HTTP status 404"},
  };
  for (const auto& b : bad) {
    // The last row pairs an empty document with status 404: the status is reported and the body is
    // not judged.
    feed_.set_feed(b.body, b.status);
    auto r = updater->check();
    ASSERT_FALSE(r) << b.body;
    EXPECT_EQ(r.error().text, b.error);
  }
  // Not JSON, and nested as deep as the feed's size allows: an error with
  // the parser's reason, never a crash.
  std::string deep_object;
  // Each level adds five opening characters and one closing, so 170,000 levels with the inner 1
  // make 1,020,001 bytes; the array form makes 1,000,000. A parser that recursed once per level
  // could run out of stack on either.
  for (int i = 0; i < 170'000; ++i) deep_object += R"({"a":)";
  deep_object += "1" + std::string(170'000, '}');
  for (const auto& body : {std::string("<html>"),
                           std::string(500'000, '[') + std::string(500'000, ']'), deep_object}) {
    feed_.set_feed(body);
    auto r = updater->check();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text.rfind("the update feed is not a release document", 0), 0u)
        << r.error().text;
  }
}

TEST_F(UpdaterTest, StalledFeedIsACheckErrorWithinItsLimit) {
  quorvane::testing::LoopbackHttp stalled(200, "", quorvane::testing::LoopbackHttp::kStall);
  auto cfg = config();
  cfg.endpoint = stalled.origin() + "/latest.json";
  // 300 ms replaces the 5 s of config(), and the assertion below allows 5 s in total, so a slow
  // machine still passes while a request without a limit would not.
  cfg.check_timeout = std::chrono::milliseconds(300);
  auto updater = Updater::build(cfg);
  ASSERT_TRUE(updater);
  const auto start = std::chrono::steady_clock::now();
  auto r = updater->check();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text.rfind("the update feed request failed: ", 0), 0u) << r.error().text;
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

TEST_F(UpdaterTest, InstallReplacesTheProgramOnlyWithAVerifiedRelease) {
  auto updater = Updater::build(config());
  ASSERT_TRUE(updater);
  // The length is given because of the zero byte: 11 + 1 + 10 = 22. Built from the literal alone
  // the string would stop at 11, and truncation at a zero byte would go unseen.
  const std::string release = std::string("new program\0with bytes", 22);

  // Refused: signed for other bytes, a failed download. Each leaves the
  // program and its folder as they were.
  struct Refusal {
    const char* what;
    std::string signature;
    int download_status;
    std::string error;
  } refusals[] = {
      {"other bytes", key_->sign("something else", "0.4.0"), 200,
       "the update's signature does not verify"},
      {"download fails", key_->sign(release, "0.4.0"), 500, "the download failed: HTTP status 500"},
  };
  for (const auto& r : refusals) {
    SCOPED_TRACE(r.what);
    feed_.offer("0.4.0", release, r.signature);
    feed_.set_release_status(r.download_status);
    // Both refusals pass the check, because their signatures name version 0.4.0. The bytes can be
    // judged only after the download, so the failure comes from the install.
    auto found = updater->check();
    ASSERT_TRUE(found && *found);
    auto installed = updater->download_and_install(**found);
    ASSERT_FALSE(installed);
    EXPECT_EQ(installed.error().text, r.error);
    EXPECT_EQ(read_file(target_), "old program");
    EXPECT_FALSE(leftovers());
  }

  // The status stays set on the feed, so the 500 of the last refusal has to be cleared.
  feed_.set_release_status(200);
  feed_.offer("0.4.0", release, key_->sign(release, "0.4.0"));
  auto found = updater->check();
  ASSERT_TRUE(found && *found);
  ASSERT_TRUE(updater->download_and_install(**found));
  EXPECT_EQ(read_file(target_), release);
  struct stat st {};
  ASSERT_EQ(::stat(target_.c_str(), &st), 0);
  // The mask keeps the permission bits and drops the file type. 0755 is the mode of the old
  // program, so the new one must be executable as well.
  EXPECT_EQ(st.st_mode & 07777, 0755u);
  EXPECT_FALSE(leftovers());
}

// The version offered is the one the release key signed, in the signature's
// trusted comment: an older release signed with the same key, served under a
// newer version, once installed and ran.
TEST_F(UpdaterTest, OnlyTheVersionTheKeySignedIsOffered) {
  auto updater = Updater::build(config());
  ASSERT_TRUE(updater);
  const std::string old_release = "release 0.2.0";
  const std::string forged = [&] {
    auto text = key_->sign(old_release, "0.2.0");
    // The replacement is as long as the 13 characters it covers, so nothing but the version
    // differs. The signature covers this comment, which is why the edit makes verification fail.
    text.replace(text.find("version:0.2.0"), 13, "version:9.9.9");
    return text;
  }();
  SigningKey other(dir_ / "other");
  // Each row serves the same old bytes as version 9.9.9. A signature that names two versions is
  // refused if one of them differs, and 9.9.90 shows that the whole version is compared and not
  // its beginning. Other fields beside the version do no harm.
  struct Case {
    const char* what;
    std::string signature;
    std::string error;  // empty: offered
  } cases[] = {
      {"old release, newer feed version", key_->sign(old_release, "0.2.0"),
       "the update's signature is for version 0.2.0, not 9.9.9"},
      {"comment edited after signing", forged, "the update's signature does not verify"},
      {"no version named", key_->sign_with_comment(old_release, "timestamp:1700000000"),
       "the update's signature names no version"},
      {"a second, other version",
       key_->sign_with_comment(old_release, "version:9.9.9 version:0.2.0"),
       "the update's signature is for version 0.2.0, not 9.9.9"},
      {"a longer version", key_->sign(old_release, "9.9.90"),
       "the update's signature is for version 9.9.90, not 9.9.9"},
      {"other key", other.sign(old_release, "9.9.9"), "the update was signed with another key"},
      {"damaged", "untrusted comment: x\nRUQ\ntrusted comment: y\nAAAA\n",
       "invalid update signature"},
      {"minisign's own fields beside it",
       key_->sign_with_comment(old_release, "timestamp:1700000000\tfile:quorvane\tversion:9.9.9"),
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    feed_.offer("9.9.9", old_release, c.signature);
    auto found = updater->check();
    if (c.error.empty()) {
      ASSERT_TRUE(found && *found) << (found ? "" : found.error().text);
      EXPECT_EQ((*found)->version, "9.9.9");
    } else {
      ASSERT_FALSE(found);
      EXPECT_EQ(found.error().text, c.error);
    }
  }

  // The install holds to the same rule for a release it is handed, and
  // refuses one not newer than this build, before fetching anything.
  struct Handed {
    Release release;
    std::string error;
  } handed[] = {
      {{"9.9.9", std::nullopt, feed_.origin() + "/release", key_->sign(old_release, "0.2.0")},
       "the update's signature is for version 0.2.0, not 9.9.9"},
      {{"0.3.0", std::nullopt, feed_.origin() + "/release", key_->sign(old_release, "0.3.0")},
       "the update's version 0.3.0 is not newer than this build's 0.3.0"},
      {{"0.2.0", std::nullopt, feed_.origin() + "/release", key_->sign(old_release, "0.2.0")},
       "the update's version 0.2.0 is not newer than this build's 0.3.0"},
  };
  for (const auto& h : handed) {
    SCOPED_TRACE(h.release.version);
    auto installed = updater->download_and_install(h.release);
    ASSERT_FALSE(installed);
    EXPECT_EQ(installed.error().text, h.error);
  }
  // No download in the whole test: check() reads the feed without fetching the release, and each
  // install stopped before its request.
  EXPECT_EQ(feed_.downloads(), 0);
  EXPECT_EQ(read_file(target_), "old program");
  EXPECT_FALSE(leftovers());
}

// The address is read as curl reads it. "localhost:x@" in front of another
// host once passed the loopback rule as a prefix, and the request went to
// that host with a Basic authorization header.
TEST_F(UpdaterTest, AddressesAreCheckedAsTheyAreConnectedTo) {
  // A second listener on another loopback address records whatever reaches it; an empty list at
  // the end shows that no request went there.
  quorvane::testing::LoopbackHttp elsewhere(200, "{}", false, "127.0.0.2");
  const auto port = std::to_string(elsewhere.port());
  // What stands before the @ in an address is user name and password, so the host is what follows
  // it, whatever the front looks like. Plain http is accepted for localhost, in capitals too, and
  // for ::1, but not for a host name that merely starts with the loopback number. Building does
  // not connect, so the accepted rows need no listener.
  struct Case {
    std::string url;
    std::string error;  // empty: accepted
  } endpoints[] = {
      {"http://localhost:x@127.0.0.2:" + port + "/latest.json",
       "the update endpoint must not carry a user name or password"},
      {"http://127.0.0.1:80@127.0.0.2:" + port + "/latest.json",
       "the update endpoint must not carry a user name or password"},
      {"https://user@example.com/latest.json",
       "the update endpoint must not carry a user name or password"},
      {"http://127.0.0.2:" + port + "/latest.json",
       "the update endpoint must be an https address: http://127.0.0.2:" + port + "/latest.json"},
      {"http://127.0.0.1.example.com/latest.json",
       "the update endpoint must be an https address: http://127.0.0.1.example.com/latest.json"},
      {"ftp://127.0.0.1/latest.json",
       "the update endpoint must be an https address: ftp://127.0.0.1/latest.json"},
      {"127.0.0.1/latest.json", "the update endpoint is not a valid address"},
      {"http://127.0.0.1/ latest.json", "the update endpoint is not a valid address"},
      {"https://example.com/latest.json", ""},
      {"http://LOCALHOST:1/latest.json", ""},
      {"http://[::1]:1/latest.json", ""},
  };
  for (const auto& c : endpoints) {
    SCOPED_TRACE(c.url);
    auto cfg = config();
    cfg.endpoint = c.url;
    auto built = Updater::build(cfg);
    if (c.error.empty()) {
      EXPECT_TRUE(built) << built.error().text;
    } else {
      ASSERT_FALSE(built);
      EXPECT_EQ(built.error().text, c.error);
    }
  }

  // The download address the feed names is held to the same rule.
  auto updater = Updater::build(config());
  ASSERT_TRUE(updater);
  const std::string release = "new program";
  nlohmann::json doc = {{"version", "0.4.0"}};
  // The signature is right for this version, so check() offers the release and the address is what
  // the install refuses.
  doc["platforms"][platform_key()] = {{"url", "http://127.0.0.1:x@127.0.0.2:" + port + "/release"},
                                      {"signature", key_->sign(release, "0.4.0")}};
  feed_.set_feed(doc.dump());
  auto found = updater->check();
  ASSERT_TRUE(found && *found);
  auto installed = updater->download_and_install(**found);
  ASSERT_FALSE(installed);
  EXPECT_EQ(installed.error().text, "the download must not carry a user name or password");
  EXPECT_TRUE(elsewhere.requests().empty());
  EXPECT_EQ(read_file(target_), "old program");
}

// A front end that records events and restarts.
class Events : public bridge::Shell {
 public:
  Result<void> channel_message(std::uint32_t, std::uint64_t, std::string) override { return {}; }
  void channel_end(std::uint32_t, std::uint64_t) override {}
  void emit(std::string_view event, std::string payload) override {
    // One test runs two ready calls on threads of their own, so the list needs the lock.
    std::lock_guard lock(m);
    events.emplace_back(std::string(event), std::move(payload));
  }
  void exit(int) override {}
  void restart() override { ++restarts; }
  std::vector<std::pair<std::string, std::string>> taken() {
    std::lock_guard lock(m);
    // Empties the list as it returns it, under one lock, so each assertion sees the events since
    // the previous call.
    return std::exchange(events, {});
  }
  std::mutex m;
  std::vector<std::pair<std::string, std::string>> events;
  std::atomic<int> restarts{0};
};

class UpdateCommandsTest : public UpdaterTest {
 protected:
  using Pairs = std::vector<std::pair<std::string, std::string>>;
  std::shared_ptr<Events> shell_ = std::make_shared<Events>();
  // Declared after shell_ because members are built in that order and the app needs the finished
  // shell.
  bridge::App app_{shell_, std::make_shared<bridge::ManagedState>()};
};

TEST_F(UpdateCommandsTest, ReadyChecksOnceAndKeepsWhatItFound) {
  LogCapture logs({"quorvane_lib::updater"});
  // With an hour between checks, no repeated check falls into the test and upsets the request
  // count.
  auto state = std::make_shared<commands::UpdaterState>(config(), std::chrono::hours(1));
  bridge::Managed<commands::UpdaterState> managed(state);
  EXPECT_EQ(commands::get_pending_update(managed), std::nullopt);

  offer("0.4.0");
  // Both calls may be in progress at once; get() waits for them, and one feed request and one
  // event must come out of the two.
  auto first = std::async(std::launch::async, [&] { commands::updater_ready(app_, managed); });
  auto second = std::async(std::launch::async, [&] { commands::updater_ready(app_, managed); });
  first.get();
  second.get();
  EXPECT_EQ(feed_.feed_requests(), 1);
  EXPECT_EQ(shell_->taken(), (Pairs{{"update-available", R"({"version":"0.4.0","notes":null})"}}));
  commands::updater_ready(app_, managed);  // answers at once, checks nothing
  EXPECT_EQ(feed_.feed_requests(), 1);

  // Nothing newer, then a failure: the found release stays.
  offer("0.3.0");
  // A direct check is not held to the once-only rule of updater_ready. An offer that is not newer,
  // or a failed request, must not clear the release found before.
  commands::check_for_update(app_, *state);
  feed_.set_feed("{}", 503);
  commands::check_for_update(app_, *state);
  EXPECT_EQ(commands::get_pending_update(managed)->version, "0.4.0");
  EXPECT_EQ(logs.count("info quorvane_lib::updater: [updater] no update available"), 1u);
  EXPECT_EQ(logs.count("warning quorvane_lib::updater: [updater] check failed: "
                       "the update feed request failed: HTTP status 503"),
            1u);
  EXPECT_TRUE(shell_->taken().empty());

  // Postponed: later releases are kept but not announced.
  commands::postpone_update(managed);
  feed_.offer("0.5.0", "y", key_->sign("y", "0.5.0"), "Notes.");
  // Postponing silences the event but not the search: the pending release moves from 0.4.0 to
  // 0.5.0, which the notes prove.
  commands::check_for_update(app_, *state);
  EXPECT_TRUE(shell_->taken().empty());
  EXPECT_EQ(commands::get_pending_update(managed)->notes, "Notes.");
}

TEST_F(UpdateCommandsTest, HourlyChecksGoOnAfterFailures) {
  LogCapture logs({"quorvane_lib::updater"});
  auto cfg = config();
  cfg.endpoint = "http://127.0.0.1:1/latest.json";  // nothing listens
  // A 20 ms interval lets repeats happen within the test. Three failures show that the loop goes
  // on after an error, and the deadline bounds the wait if it does not.
  auto state = std::make_shared<commands::UpdaterState>(cfg, std::chrono::milliseconds(20));
  commands::updater_ready(app_, bridge::Managed<commands::UpdaterState>(state));
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (logs.count("[updater] check failed: ") < 3 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_GE(logs.count("[updater] check failed: "), 3u);
}

TEST_F(UpdateCommandsTest, ApplyUpdateInstallsRestartsOrReportsOnce) {
  auto state = std::make_shared<commands::UpdaterState>(config());
  bridge::Managed<commands::UpdaterState> managed(state);

  offer("0.3.0");
  // An empty search is returned as an error to the caller without an update-error event, unlike
  // the failed download below.
  auto none = commands::apply_update(app_, managed);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().text, "no update available");
  EXPECT_TRUE(shell_->taken().empty());

  offer("0.4.0");
  // The feed itself still answers, so the release is found and only its download fails.
  feed_.set_release_status(404);
  auto failed = commands::apply_update(app_, managed);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().text, "the download failed: HTTP status 404");
  EXPECT_EQ(shell_->taken(),
            (Pairs{{"update-error", R"("the download failed: HTTP status 404")"}}));
  EXPECT_EQ(read_file(target_), "old program");

  feed_.set_release_status(200);
  ASSERT_TRUE(commands::apply_update(app_, managed));
  EXPECT_EQ(read_file(target_), "new program");
  EXPECT_EQ(shell_->restarts, 1);
  EXPECT_EQ(commands::get_pending_update(managed), std::nullopt);  // never touched
}

TEST_F(UpdaterTest, RequiredUpdateGateAsksOnlyWhenANewerReleaseExists) {
  const std::string reason = "database schema is newer than this app build";
  const std::string first =
      "error quorvane_lib: [setup] " + reason + "; a required update may be available";
  struct Case {
    const char* what;
    // Runs after the configuration is made and may change either that or the feed. What it offers
    // stays on the feed for later rows, so each row that reaches the feed sets its own.
    std::function<void(UpdaterConfig&)> prepare;
    bool answer;
    std::string line;
    bool asked;
    std::string program;
  } cases[] = {
      {"no configuration", [](auto& c) { c.endpoint.clear(); }, true,
       "error quorvane_lib: [setup] updater unavailable: no update endpoint is configured", false,
       "old program"},
      {"feed unreachable", [](auto& c) { c.endpoint = "http://127.0.0.1:1/latest.json"; }, true,
       "error quorvane_lib: [setup] failed to check for update: ", false, "old program"},
      {"nothing newer", [this](auto&) { offer("0.3.0"); }, true,
       "error quorvane_lib: [setup] no update available before exit", false, "old program"},
      {"declined", [this](auto&) { offer("0.4.0"); }, false,
       "info quorvane_lib: [setup] user declined required update", true, "old program"},
      {"bad signature",
       [this](auto&) { feed_.offer("0.4.0", "new program", key_->sign("other", "0.4.0")); }, true,
       "error quorvane_lib: [setup] failed to install required update: ", true, "old program"},
      {"installed", [this](auto&) { offer("0.4.0"); }, true, "", true, "new program"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    LogCapture logs({"quorvane_lib"});
    auto cfg = config();
    c.prepare(cfg);
    std::vector<std::string> asked;
    // The callback plays the user: it records title and text and gives the row's answer. The gate
    // returns 1 in every row, even after an install, since this process cannot go on with the
    // data.
    const int code =
        required_update_gate(cfg, reason, [&](const std::string& t, const std::string& m) {
          asked.push_back(t + " | " + m);
          return c.answer;
        });
    EXPECT_EQ(code, 1);
    const auto text = logs.text();
    EXPECT_EQ(text.rfind(first, 0), 0u) << text;
    if (!c.line.empty()) {
      EXPECT_NE(text.find(c.line), std::string::npos) << text;
    }
    if (c.asked) {
      EXPECT_EQ(asked, (std::vector<std::string>{
                           "Update required | Quorvane 0.4.0 is required to open your data (" +
                           reason + "). Install it now?"}));
    } else {
      EXPECT_TRUE(asked.empty());
    }
    // The program is not reset between rows, so the one that installs has to come last.
    EXPECT_EQ(read_file(target_), c.program);
  }
}

}  // namespace
}  // namespace quorvane::app
