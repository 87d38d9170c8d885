#pragma once
// The updater: the release feed, the version comparison and the install.
//
// The feed is one JSON document at the configured HTTPS address:
//   {"version": "1.2.0", "notes": "...",
//    "platforms": {"linux-x86_64": {"url": "https://...", "signature": "<.minisig text>"}}}
// A release is newer when its version is above this build's. The version
// offered is the one the release key signed: the signature's trusted
// comment names it as one of its fields ("version:1.2.0", as
// `minisign -S -m quorvane -t "version:1.2.0"` writes it; fields are
// separated by tabs or spaces), exactly as the feed gives it, or the release
// is refused. Installing downloads the release into a private folder beside
// our executable, checks its minisign signature against the configured
// public key, and only then renames it over the executable, so a failure at
// any point leaves the installed program as it was. Every request is
// bounded in time.
//
// The address and the key are build settings (QUORVANE_UPDATE_ENDPOINT,
// QUORVANE_UPDATE_PUBKEY), empty by default, and may be replaced by the
// environment variables of the same names. Addresses are read as curl
// connects to them: plain http only to 127.0.0.1, localhost or [::1], and
// never a user name or password, for the feed and the download alike.

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "app/minisign.hpp"
#include "runtime/result.hpp"

namespace quorvane::app {

// This build's version; the shell reports the same one.
inline constexpr std::string_view kAppVersion = "0.3.0";

struct UpdaterConfig {
  std::string endpoint;
  std::string pubkey;
  std::string current_version{kAppVersion};
  std::filesystem::path target;  // the executable an install replaces
  std::chrono::milliseconds connect_timeout{std::chrono::seconds(15)};
  std::chrono::milliseconds check_timeout{std::chrono::seconds(60)};
  std::chrono::milliseconds download_timeout{std::chrono::minutes(30)};
  // A download that moves no byte for this long is abandoned.
  std::chrono::seconds download_stall{30};
};

// The build's settings with the environment's overrides; the target is our
// own executable.
[[nodiscard]] UpdaterConfig updater_config();

// The release the feed offers for this machine.
struct Release {
  std::string version;
  std::optional<std::string> notes;
  std::string url;
  std::string signature;
};

// <0, 0, >0 as `a` is below, equal to or above `b`; none when either is not
// a version ("1.2.3", an optional leading "v", "-pre" and "+build" parts).
[[nodiscard]] std::optional<int> compare_versions(std::string_view a, std::string_view b);

// "linux-" and the machine's architecture, as the feed names it.
[[nodiscard]] std::string platform_key();

class Updater {
 public:
  // Fails when the endpoint or key is missing or unusable.
  [[nodiscard]] static Result<Updater> build(UpdaterConfig config);

  // A newer release, none (nullopt), or an error; a release whose signature
  // is not the key's or names another version is an error.
  [[nodiscard]] Result<std::optional<Release>> check() const;

  // Download, signature check, atomic replacement of the target. Refuses,
  // before fetching anything, a signature that names another version and a
  // version not newer than this build's.
  [[nodiscard]] Result<void> download_and_install(const Release& release) const;

  [[nodiscard]] const UpdaterConfig& config() const { return config_; }

 private:
  // The release's signature, made with the configured key, whose trusted
  // comment names the release's version, itself newer than this build's.
  [[nodiscard]] Result<MinisignSignature> signed_release(const Release& release) const;

  explicit Updater(UpdaterConfig config) : config_(std::move(config)) {}
  UpdaterConfig config_;
};

// Our executable's path, also after an install has replaced its file.
[[nodiscard]] std::filesystem::path self_executable();

// Starts the executable at self_executable() with this process's arguments
// in place of this process. Returns only when that fails.
[[nodiscard]] Error restart_self();

}  // namespace quorvane::app
