#include "app/updater.hpp"

#include <curl/curl.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>
#include <nlohmann/json.hpp>
#include <vector>

#include "app/minisign.hpp"

#ifndef QUORVANE_UPDATE_ENDPOINT
#define QUORVANE_UPDATE_ENDPOINT ""
#endif
#ifndef QUORVANE_UPDATE_PUBKEY
#define QUORVANE_UPDATE_PUBKEY ""
#endif

namespace quorvane::app {
namespace {

constexpr std::size_t kFeedLimit = 1 << 20;                 // the release document
constexpr curl_off_t kDownloadLimit = curl_off_t{1} << 30;  // one release

std::string env_or(const char* name, const char* fallback) {
  const char* v = std::getenv(name);
  return v != nullptr ? v : fallback;
}

std::string errno_text(int e) { return std::strerror(e); }

bool is_loopback_http(std::string_view url) {
  for (std::string_view origin : {"http://127.0.0.1", "http://localhost", "http://[::1]"}) {
    if (!url.starts_with(origin)) continue;
    const auto rest = url.substr(origin.size());
    if (rest.empty() || rest[0] == ':' || rest[0] == '/') return true;
  }
  return false;
}

// https anywhere; plain http only where it never leaves the machine.
Result<void> allowed_url(std::string_view url, std::string_view what) {
  if (url.starts_with("https://") || is_loopback_http(url)) return {};
  return fail(std::string(what) + " must be an https address: " + std::string(url));
}

struct Sink {
  std::string* text = nullptr;
  std::FILE* file = nullptr;
  std::size_t limit = 0;
  std::size_t written = 0;
  bool too_big = false;
};

size_t on_data(char* data, size_t size, size_t count, void* user) {
  auto* sink = static_cast<Sink*>(user);
  const size_t n = size * count;
  if (sink->written + n > sink->limit) {
    sink->too_big = true;
    return 0;
  }
  sink->written += n;
  if (sink->text != nullptr) {
    sink->text->append(data, n);
    return n;
  }
  return std::fwrite(data, 1, n, sink->file);
}

struct Transfer {
  std::chrono::milliseconds connect_timeout;
  std::chrono::milliseconds total_timeout;
  std::chrono::seconds stall{0};
};

// One GET into `sink`; a non-2xx answer is an error.
Result<void> get(const std::string& url, const Transfer& t, Sink& sink, std::string_view what) {
  static std::once_flag init;
  std::call_once(init, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  CURL* curl = curl_easy_init();
  if (curl == nullptr) return fail("cannot start a network request");
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 5L);
  curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(t.connect_timeout.count()));
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(t.total_timeout.count()));
  if (t.stall.count() > 0) {
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, static_cast<long>(t.stall.count()));
  }
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &on_data);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &sink);
  const CURLcode rc = curl_easy_perform(curl);
  long status = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  curl_easy_cleanup(curl);
  if (sink.too_big) return fail(std::string(what) + " is larger than allowed");
  if (rc != CURLE_OK) return fail(std::string(what) + " failed: " + curl_easy_strerror(rc));
  if (status < 200 || status > 299)
    return fail(std::string(what) + " failed: HTTP status " + std::to_string(status));
  return {};
}

struct Version {
  long major = 0, minor = 0, patch = 0;
  std::vector<std::string> pre;  // empty: a release
};

std::optional<long> number(std::string_view s) {
  long v = 0;
  if (s.empty() || (s.size() > 1 && s[0] == '0')) return std::nullopt;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || p != s.data() + s.size()) return std::nullopt;
  return v;
}

std::vector<std::string_view> split(std::string_view s, char sep) {
  std::vector<std::string_view> out;
  while (true) {
    auto at = s.find(sep);
    out.push_back(s.substr(0, at));
    if (at == std::string_view::npos) return out;
    s.remove_prefix(at + 1);
  }
}

std::optional<Version> parse_version(std::string_view s) {
  if (s.starts_with('v')) s.remove_prefix(1);
  s = s.substr(0, s.find('+'));  // build data does not order
  Version v;
  if (auto dash = s.find('-'); dash != std::string_view::npos) {
    for (auto part : split(s.substr(dash + 1), '.')) {
      if (part.empty()) return std::nullopt;
      v.pre.emplace_back(part);
    }
    s = s.substr(0, dash);
  }
  auto parts = split(s, '.');
  if (parts.size() != 3) return std::nullopt;
  auto a = number(parts[0]), b = number(parts[1]), c = number(parts[2]);
  if (!a || !b || !c) return std::nullopt;
  v.major = *a;
  v.minor = *b;
  v.patch = *c;
  return v;
}

int compare_pre(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  if (a.empty() || b.empty()) return a.empty() == b.empty() ? 0 : (a.empty() ? 1 : -1);
  for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
    auto na = number(a[i]), nb = number(b[i]);
    if (na && nb) {
      if (*na != *nb) return *na < *nb ? -1 : 1;
    } else if (na || nb) {
      return na ? -1 : 1;  // numeric identifiers sort first
    } else if (int c = a[i].compare(b[i]); c != 0) {
      return c < 0 ? -1 : 1;
    }
  }
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

// A folder only we can enter, beside `target`, so the final rename stays on
// one file system.
Result<std::filesystem::path> private_folder_beside(const std::filesystem::path& target) {
  std::string pattern = (target.parent_path() / ".quorvane-update-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr)
    return fail("cannot write beside " + target.string() + ": " + errno_text(errno));
  return std::filesystem::path(pattern);
}

Result<void> sync_folder(const std::filesystem::path& dir) {
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return fail(errno_text(errno));
  const int rc = ::fsync(fd);
  ::close(fd);
  if (rc != 0) return fail(errno_text(errno));
  return {};
}

}  // namespace

UpdaterConfig updater_config() {
  UpdaterConfig config;
  config.endpoint = env_or("QUORVANE_UPDATE_ENDPOINT", QUORVANE_UPDATE_ENDPOINT);
  config.pubkey = env_or("QUORVANE_UPDATE_PUBKEY", QUORVANE_UPDATE_PUBKEY);
  config.target = self_executable();
  return config;
}

std::optional<int> compare_versions(std::string_view a, std::string_view b) {
  auto va = parse_version(a), vb = parse_version(b);
  if (!va || !vb) return std::nullopt;
  for (auto [x, y] : {std::pair{va->major, vb->major}, std::pair{va->minor, vb->minor},
                      std::pair{va->patch, vb->patch}})
    if (x != y) return x < y ? -1 : 1;
  return compare_pre(va->pre, vb->pre);
}

std::string platform_key() {
  utsname u{};
  ::uname(&u);
  return std::string("linux-") + u.machine;
}

Result<Updater> Updater::build(UpdaterConfig config) {
  if (config.endpoint.empty()) return fail("no update endpoint is configured");
  if (auto ok = allowed_url(config.endpoint, "the update endpoint"); !ok)
    return tl::unexpected(ok.error());
  if (config.pubkey.empty()) return fail("no update public key is configured");
  if (auto key = parse_minisign_key(config.pubkey); !key) return tl::unexpected(key.error());
  if (!compare_versions(config.current_version, config.current_version))
    return fail("this build's version is not a version: " + config.current_version);
  return Updater(std::move(config));
}

Result<std::optional<Release>> Updater::check() const {
  std::string body;
  Sink sink{&body, nullptr, kFeedLimit};
  if (auto got = get(config_.endpoint, {config_.connect_timeout, config_.check_timeout}, sink,
                     "the update feed request");
      !got)
    return tl::unexpected(got.error());
  auto doc = nlohmann::json::parse(body, nullptr, false);
  if (doc.is_discarded() || !doc.is_object() || !doc.contains("version") ||
      !doc["version"].is_string())
    return fail("the update feed is not a release document");
  Release r;
  r.version = doc["version"].get<std::string>();
  auto order = compare_versions(r.version, config_.current_version);
  if (!order) return fail("the update feed's version is not a version: " + r.version);
  if (*order <= 0) return std::optional<Release>{};
  if (auto n = doc.find("notes"); n != doc.end() && n->is_string()) r.notes = n->get<std::string>();
  const auto key = platform_key();
  auto platforms = doc.find("platforms");
  if (platforms == doc.end() || !platforms->is_object() || !platforms->contains(key))
    return fail("the update feed offers no release for " + key);
  const auto& entry = (*platforms)[key];
  if (!entry.is_object() || !entry.contains("url") || !entry["url"].is_string() ||
      !entry.contains("signature") || !entry["signature"].is_string())
    return fail("the update feed's entry for " + key + " lacks its url or signature");
  r.url = entry["url"].get<std::string>();
  r.signature = entry["signature"].get<std::string>();
  return std::optional<Release>(std::move(r));
}

Result<void> Updater::download_and_install(const Release& release) const {
  if (auto ok = allowed_url(release.url, "the download"); !ok) return ok;
  auto key = parse_minisign_key(config_.pubkey);
  if (!key) return tl::unexpected(key.error());
  const auto& target = config_.target;
  struct stat installed {};
  if (target.empty() || ::stat(target.c_str(), &installed) != 0)
    return fail("cannot find the installed program: " + target.string());

  auto folder = private_folder_beside(target);
  if (!folder) return tl::unexpected(folder.error());
  // Whatever happens below, the folder and a refused download go.
  struct Cleanup {
    std::filesystem::path dir;
    ~Cleanup() {
      std::error_code ec;
      std::filesystem::remove_all(dir, ec);
    }
  } cleanup{*folder};

  const auto download = *folder / target.filename();
  const int fd = ::open(download.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return fail("cannot store the download: " + errno_text(errno));
  std::FILE* file = ::fdopen(fd, "wb");
  if (file == nullptr) {
    ::close(fd);
    return fail("cannot store the download: " + errno_text(errno));
  }
  Sink sink{nullptr, file, static_cast<std::size_t>(kDownloadLimit)};
  auto got =
      get(release.url, {config_.connect_timeout, config_.download_timeout, config_.download_stall},
          sink, "the download");
  const bool flushed = std::fflush(file) == 0 && ::fsync(::fileno(file)) == 0;
  std::fclose(file);
  if (!got) return got;
  if (!flushed) return fail("cannot store the download: " + errno_text(errno));

  if (auto verified = verify_minisign(*key, release.signature, download); !verified)
    return verified;

  if (::chmod(download.c_str(), installed.st_mode & 07777) != 0)
    return fail("cannot prepare the update: " + errno_text(errno));
  if (::rename(download.c_str(), target.c_str()) != 0)
    return fail("cannot replace " + target.string() + ": " + errno_text(errno));
  (void)sync_folder(target.parent_path());
  return {};
}

std::filesystem::path self_executable() {
  std::error_code ec;
  auto path = std::filesystem::read_symlink("/proc/self/exe", ec).string();
  // After a replacement the link names the old, removed file.
  constexpr std::string_view kDeleted = " (deleted)";
  if (path.ends_with(kDeleted)) path.resize(path.size() - kDeleted.size());
  return path;
}

Error restart_self() {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> args;
  for (auto part : split(all, '\0')) args.emplace_back(part);
  if (!args.empty() && args.back().empty()) args.pop_back();
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  const auto exe = self_executable();
  ::execv(exe.c_str(), argv.data());
  return Error("cannot restart " + exe.string() + ": " + errno_text(errno));
}

}  // namespace quorvane::app
