// Updates as the interface drives them through the host: the offer at
// start, refused releases and addresses, and an install that replaces a
// copy of the host in a temporary folder and restarts into what it
// installed.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "db/sqlite.hpp"
#include "host_process.hpp"
#include "loopback_http.hpp"
#include "release_feed.hpp"

namespace quorvane {
namespace {

namespace fs = std::filesystem;
using testing::HostProcess;
using testing::read_file;
using testing::ReleaseFeed;
using testing::SigningKey;

std::pair<dev_t, ino_t> file_id(const fs::path& p) {
  struct stat st {};
  ::stat(p.c_str(), &st);
  return {st.st_dev, st.st_ino};
}

class HostUpdates : public ::testing::Test {
 protected:
  void SetUp() override {
    // Beside the built host, so the copy can be a link to it: the program is
    // large, and an install replaces the folder's entry, never the file.
    const fs::path host = testing::path_from_env("QUORVANE_TEST_HOST_PATH");
    std::string tmpl = (host.parent_path() / "host-update-XXXXXX").string();
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
    key_ = std::make_unique<SigningKey>(dir_ / "key");
    fs::create_directories(dir_ / "bin");
    program_ = dir_ / "bin" / "quorvane-host";
    std::error_code ec;
    fs::create_hard_link(host, program_, ec);
    if (ec) fs::copy_file(host, program_);
    original_ = file_id(program_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::map<std::string, std::string> env() const {
    return {{"QUORVANE_UPDATE_ENDPOINT", feed_.endpoint()},
            {"QUORVANE_UPDATE_PUBKEY", key_->public_key()},
            {"MARKER", (dir_ / "marker").string()}};
  }

  // The "release": a program that leaves a mark and ends.
  const std::string release_ = "#!/bin/sh\necho \"restarted as $0\" > \"$MARKER\"\n";
  fs::path dir_;
  fs::path program_;
  std::pair<dev_t, ino_t> original_;
  std::unique_ptr<SigningKey> key_;
  ReleaseFeed feed_;
};

TEST_F(HostUpdates, OfferThenInstallRestartsIntoTheNewRelease) {
  feed_.offer("9.9.9", release_, key_->sign(release_, "9.9.9"), "Signed.");
  HostProcess host(env(), program_.string());
  host.send_line(R"({"id":1,"cmd":"updater_ready"})");
  EXPECT_EQ(host.read_line(),
            R"({"event":"update-available","payload":{"version":"9.9.9","notes":"Signed."}})");
  EXPECT_EQ(host.read_line(), R"({"id":1,"ok":null})");
  host.send_line(R"({"id":2,"cmd":"get_pending_update"})");
  EXPECT_EQ(host.read_line(), R"({"id":2,"ok":{"version":"9.9.9","notes":"Signed."}})");
  host.send_line(R"({"id":3,"cmd":"apply_update"})");
  EXPECT_EQ(host.wait_exit(), 0);  // the release ran in the host's place, and ended
  EXPECT_EQ(read_file(program_), release_);
  EXPECT_EQ(read_file(dir_ / "marker"), "restarted as " + program_.string() + "\n");
}

TEST_F(HostUpdates, ABadSignatureIsReportedAndNothingIsReplaced) {
  feed_.offer("9.9.9", release_, key_->sign("a different program", "9.9.9"));
  HostProcess host(env(), program_.string());
  host.send_line(R"({"id":1,"cmd":"apply_update"})");
  EXPECT_EQ(host.read_line(),
            R"({"event":"update-error","payload":"the update's signature does not verify"})");
  EXPECT_EQ(host.read_line(), R"({"id":1,"err":"the update's signature does not verify"})");
  EXPECT_EQ(file_id(program_), original_);
  EXPECT_FALSE(fs::exists(dir_ / "marker"));
  std::size_t entries = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir_ / "bin")) ++entries;
  EXPECT_EQ(entries, 1u);  // no download left behind
}

// An older release signed with the release key, served under a newer
// version, once installed and ran. The signature names the version it was
// made for, so the release is neither offered nor fetched.
TEST_F(HostUpdates, AnOlderSignedReleaseUnderANewerVersionIsRefused) {
  feed_.offer("9.9.9", release_, key_->sign(release_, "0.2.0"));
  HostProcess host(env(), program_.string());
  host.send_line(R"({"id":1,"cmd":"updater_ready"})");
  EXPECT_EQ(host.read_line(), R"({"id":1,"ok":null})");  // no "update-available" before it
  host.send_line(R"({"id":2,"cmd":"apply_update"})");
  EXPECT_EQ(host.read_line(),
            R"({"id":2,"err":"the update's signature is for version 0.2.0, not 9.9.9"})");
  EXPECT_EQ(feed_.downloads(), 0);
  EXPECT_EQ(file_id(program_), original_);
  EXPECT_FALSE(fs::exists(dir_ / "marker"));
}

// "localhost:x@" in front of another host once read as a loopback address:
// the request went to that host with a Basic authorization header. Neither
// the feed's address nor the download's may carry a user name or password.
TEST_F(HostUpdates, AUserNameInFrontOfAnotherHostIsRefused) {
  testing::LoopbackHttp elsewhere(200, "{}", false, "127.0.0.2");
  const auto other = "127.0.0.2:" + std::to_string(elsewhere.port());
  {
    auto vars = env();
    vars["QUORVANE_UPDATE_ENDPOINT"] = "http://localhost:x@" + other + "/latest.json";
    HostProcess host(vars, program_.string());
    host.send_line(R"({"id":1,"cmd":"apply_update"})");
    EXPECT_EQ(host.read_line(),
              R"({"id":1,"err":"the update endpoint must not carry a user name or password"})");
  }
  nlohmann::json doc = {{"version", "9.9.9"}};
  doc["platforms"][app::platform_key()] = {{"url", "http://127.0.0.1:x@" + other + "/release"},
                                           {"signature", key_->sign(release_, "9.9.9")}};
  feed_.set_feed(doc.dump());
  HostProcess host(env(), program_.string());
  host.send_line(R"({"id":1,"cmd":"apply_update"})");
  EXPECT_EQ(
      host.read_line(),
      R"({"event":"update-error","payload":"the download must not carry a user name or password"})");
  EXPECT_EQ(host.read_line(),
            R"({"id":1,"err":"the download must not carry a user name or password"})");
  EXPECT_TRUE(elsewhere.requests().empty());
  EXPECT_EQ(file_id(program_), original_);
}

// The network library is opened with the first request, not at exec. A
// copy on the loader's path that is no library once kept the host from
// starting at all; now that request fails with its own error, the log says
// why, and the host answers the next call.
TEST_F(HostUpdates, ABrokenNetworkLibraryFailsTheRequestAndTheHostGoesOn) {
  feed_.offer("9.9.9", release_, key_->sign(release_, "9.9.9"));
  const auto libs = dir_ / "libs";
  fs::create_directories(libs);
  testing::write_file(libs / "libcurl.so.4",
                      "this text, long enough to be read as a library header, stands where the "
                      "network library should be\n");
  auto vars = env();
  vars["LD_LIBRARY_PATH"] = libs.string();
  HostProcess host(vars, program_.string());
  host.send_line(R"({"id":1,"cmd":"apply_update"})");
  EXPECT_EQ(host.read_line(), R"({"id":1,"err":"cannot start a network request"})");
  host.send_line(R"({"id":2,"cmd":"get_pending_update"})");
  EXPECT_EQ(host.read_line(), R"({"id":2,"ok":null})");
  host.close_input();
  EXPECT_EQ(host.wait_exit(), 0);
  EXPECT_EQ(feed_.downloads(), 0);
  EXPECT_EQ(file_id(program_), original_);
  const auto log = read_file(fs::path(host.data_dir()) / "logs" / "quorvane.log");
  EXPECT_NE(log.find("cannot load the network library: " + (libs / "libcurl.so.4").string() +
                     ": invalid ELF header"),
            std::string::npos)
      << log;
}

// A feed nested as deep as its size allows is an error, and the host goes on.
TEST_F(HostUpdates, ADeeplyNestedFeedIsAnError) {
  feed_.set_feed(std::string(500'000, '[') + std::string(500'000, ']'));
  HostProcess host(env(), program_.string());
  host.send_line(R"({"id":1,"cmd":"apply_update"})");
  const auto reply = host.read_line().value_or("");
  EXPECT_EQ(reply, R"({"id":1,"err":"the update feed is not a release document: recursion limit exceeded"})");
  host.send_line(R"({"id":2,"cmd":"get_pending_update"})");
  EXPECT_EQ(host.read_line(), R"({"id":2,"ok":null})");
}

// A local.db from a newer build: the host asks nobody, installs nothing,
// leaves the file alone and ends with 1.
TEST_F(HostUpdates, NewerDatabaseEndsAtTheRequiredUpdateGate) {
  feed_.offer("9.9.9", release_, key_->sign(release_, "9.9.9"));
  const auto data = dir_ / "data";
  fs::create_directories(data);
  {
    using C = db::sqlite::Connection;
    auto c = C::open(data / "local.db", C::kReadWrite | C::kCreate);
    ASSERT_TRUE(c);
    ASSERT_TRUE(c->execute_batch("CREATE TABLE later (x); PRAGMA user_version = 99"));
  }
  const auto before = read_file(data / "local.db");
  auto vars = env();
  vars["QUORVANE_DATA_DIR"] = data.string();
  HostProcess host(vars, program_.string());
  EXPECT_EQ(host.wait_exit(), 1);
  EXPECT_EQ(feed_.feed_requests(), 1);
  EXPECT_EQ(feed_.downloads(), 0);
  EXPECT_EQ(file_id(program_), original_);
  EXPECT_EQ(read_file(data / "local.db"), before);
}

}  // namespace
}  // namespace quorvane
