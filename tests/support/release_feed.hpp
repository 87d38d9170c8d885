/*
 * Gives a test real signatures and a live HTTP server to offer them from. SigningKey shells out to
 * minisign and exchanges data with it through files in one folder. ReleaseFeed answers from
 * strings held in memory: the test thread replaces them under a mutex, and the handlers on the
 * server's side read them under the same mutex. A test can sign its release bytes, hand bytes and
 * signature to offer(), point the updater at endpoint() and then read the request counters.
 */
#pragma once
// A release feed on 127.0.0.1 for updater tests: a minisign key pair made
// with the minisign program, /latest.json with what the test sets, and the
// release's bytes at /release.

#include <httplib.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <thread>

#include "app/updater.hpp"
#include "test_files.hpp"

namespace quorvane::testing {

// A key pair in its own folder.
class SigningKey {
 public:
  explicit SigningKey(const std::filesystem::path& dir) : dir_(dir) {
    std::filesystem::create_directories(dir_);
    // -W makes a key without a password and -f overwrites an existing pair, so this runs
    // unattended and a reused folder gets a fresh key.
    run("minisign -G -f -W -p " + (dir_ / "k.pub").string() + " -s " + (dir_ / "k.key").string());
    pub_ = read_file(dir_ / "k.pub");
  }
  [[nodiscard]] const std::string& public_key() const { return pub_; }
  // The .minisig text over `bytes`, with the trusted comment a release
  // tool writes for `version`.
  [[nodiscard]] std::string sign(const std::string& bytes, const std::string& version) const {
    return sign_with_comment(bytes, "version:" + version);
  }
  [[nodiscard]] std::string sign_with_comment(const std::string& bytes,
                                              const std::string& trusted_comment) const {
    // Each call overwrites the same payload and signature files, so calls on one folder must not
    // overlap.
    const auto f = dir_ / "payload";
    write_file(f, bytes);
    run("minisign -S -W -s " + (dir_ / "k.key").string() + " -m " + f.string() + " -x " +
        (dir_ / "payload.minisig").string() + " -t '" + trusted_comment + "'");
    return read_file(dir_ / "payload.minisig");
  }

 private:
  static void run(const std::string& cmd) {
    // With stdin at /dev/null a prompt meets end of file instead of hanging the test.
    if (std::system((cmd + " >/dev/null 2>&1 </dev/null").c_str()) != 0)
      throw std::runtime_error("failed: " + cmd);
  }
  std::filesystem::path dir_;
  std::string pub_;
};

class ReleaseFeed {
 public:
  ReleaseFeed() {
    server_.Get("/latest.json", [this](const httplib::Request&, httplib::Response& res) {
      // Counted whatever status goes out, so a request answered with 500 counts too.
      ++feed_requests_;
      std::lock_guard lock(m_);
      res.status = feed_status_;
      res.set_content(feed_, "application/json");
    });
    server_.Get("/release", [this](const httplib::Request&, httplib::Response& res) {
      ++downloads_;
      std::lock_guard lock(m_);
      res.status = release_status_;
      res.set_content(release_, "application/octet-stream");
    });
    port_ = server_.bind_to_any_port("127.0.0.1");
    // The bind above has already fixed port_. The wait below lets a request made right after
    // construction find the server running.
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::yield();
  }
  ~ReleaseFeed() {
    // Makes listen_after_bind() return; without it the join would wait forever.
    server_.stop();
    thread_.join();
  }
  ReleaseFeed(const ReleaseFeed&) = delete;
  ReleaseFeed& operator=(const ReleaseFeed&) = delete;

  [[nodiscard]] std::string origin() const { return "http://127.0.0.1:" + std::to_string(port_); }
  [[nodiscard]] std::string endpoint() const { return origin() + "/latest.json"; }

  // Offers `version` with `bytes` signed as `signature`; notes only when given.
  void offer(const std::string& version, const std::string& bytes, const std::string& signature,
             std::optional<std::string> notes = std::nullopt) {
    nlohmann::json doc = {{"version", version}};
    if (notes) doc["notes"] = *notes;
    doc["platforms"][app::platform_key()] = {{"url", origin() + "/release"},
                                             {"signature", signature}};
    // Feed and release change under one lock, so no handler reads a half-made offer. The feed
    // status goes back to 200, but release_status_ keeps what the test set.
    std::lock_guard lock(m_);
    feed_ = doc.dump();
    feed_status_ = 200;
    release_ = bytes;
  }
  void set_feed(std::string body, int status = 200) {
    std::lock_guard lock(m_);
    feed_ = std::move(body);
    feed_status_ = status;
  }
  void set_release_status(int status) {
    std::lock_guard lock(m_);
    release_status_ = status;
  }
  [[nodiscard]] int feed_requests() const { return feed_requests_; }
  [[nodiscard]] int downloads() const { return downloads_; }

 private:
  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
  std::mutex m_;
  std::string feed_ = "{}";
  int feed_status_ = 200;
  std::string release_;
  int release_status_ = 200;
  std::atomic<int> feed_requests_{0};
  std::atomic<int> downloads_{0};
};

}  // namespace quorvane::testing
