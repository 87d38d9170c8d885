/*
 * Looks up a newer release in an update feed and replaces the installed program with it.
 * Updater::build refuses a configuration that could not work; check reads the feed and returns a
 * release only if it is newer and its signature names its version. download_and_install repeats
 * these checks, downloads into a private folder beside the program, verifies the file against the
 * signature and renames it over the program. restart_self then runs the file now at that path with
 * the same arguments. The Updater methods share nothing but the configuration.
 */
#include "app/updater.hpp"

#include <curl/curl.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <vector>

#include "app/minisign.hpp"
#include "json/json.hpp"

#ifndef QUORVANE_UPDATE_ENDPOINT
#define QUORVANE_UPDATE_ENDPOINT ""
#endif
#ifndef QUORVANE_UPDATE_PUBKEY
#define QUORVANE_UPDATE_PUBKEY ""
#endif

namespace quorvane::app {
namespace {

// 1 << 20 is 1048576 bytes. An answer of exactly that size still passes; one byte more ends the
// transfer.
constexpr std::size_t kFeedLimit = 1 << 20;                 // the release document
constexpr curl_off_t kDownloadLimit = curl_off_t{1} << 30;  // one release

// A variable that is set but empty still wins over the fallback.
std::string env_or(const char* name, const char* fallback) {
  const char* v = std::getenv(name);
  return v != nullptr ? v : fallback;
}

std::string errno_text(int e) { return std::strerror(e); }

struct UrlFree {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
using Url = std::unique_ptr<CURLU, UrlFree>;

// curl allocates the text, so it is copied and then given back with curl_free. An empty optional
// stands for a part the address does not have.
std::optional<std::string> url_part(const Url& url, CURLUPart part) {
  char* text = nullptr;
  if (curl_url_get(url.get(), part, &text, 0) != CURLUE_OK || text == nullptr) return std::nullopt;
  std::string out(text);
  curl_free(text);
  return out;
}

bool is_loopback_host(std::string_view host) {
  std::string lower(host);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower == "127.0.0.1" || lower == "localhost" || lower == "[::1]";
}

// The address parsed once, by curl's own URL reader, and handed to the
// request as parsed, so the host checked is the host connected to: https
// anywhere, plain http only where it never leaves the machine. A user name
// or password is refused: curl would send it as Basic authorization, and in
// front of an "@" it reads like the host ("http://localhost:x@host/").
Result<Url> request_url(const std::string& text, std::string_view what) {
  Url url(curl_url());
  if (!url) return fail("cannot start a network request");
  // c_str() ends at the first NUL for curl, so without this test curl would read a shorter address
  // than the one given.
  if (text.find('\0') != std::string::npos ||
      curl_url_set(url.get(), CURLUPART_URL, text.c_str(), 0) != CURLUE_OK)
    return fail(std::string(what) + " is not a valid address");
  for (CURLUPart part : {CURLUPART_USER, CURLUPART_PASSWORD, CURLUPART_OPTIONS})
    if (url_part(url, part))
      return fail(std::string(what) + " must not carry a user name or password");
  const auto scheme = url_part(url, CURLUPART_SCHEME);
  const auto host = url_part(url, CURLUPART_HOST);
  if (scheme == "https" || (scheme == "http" && host && is_loopback_host(*host))) return url;
  return fail(std::string(what) + " must be an https address: " + text);
}

// Where a transfer's bytes go: to text if it is set, else to file, which must then be open. The
// sink owns neither. too_big lets get() tell a crossed limit from other write errors.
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
  // The limit is tested before storing, so a block that would cross it is dropped whole. Returning
  // fewer bytes than were offered makes curl stop the transfer.
  if (sink->written + n > sink->limit) {
    sink->too_big = true;
    return 0;
  }
  sink->written += n;
  if (sink->text != nullptr) {
    sink->text->append(data, n);
    return n;
  }
  // A short write, as on a full disk, returns less than n and so ends the transfer too.
  return std::fwrite(data, 1, n, sink->file);
}

// A stall of zero leaves the stall rule off, as for the feed request, which is bounded by its
// total time alone.
struct Transfer {
  std::chrono::milliseconds connect_timeout;
  std::chrono::milliseconds total_timeout;
  std::chrono::seconds stall{0};
};

// One GET of `url` into `sink`; a non-2xx answer is an error.
Result<void> get(const Url& url, const Transfer& t, Sink& sink, std::string_view what) {
  // curl's global set-up has to run before the first easy handle is made; call_once makes threads
  // that arrive together wait for it.
  static std::once_flag init;
  std::call_once(init, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  CURL* curl = curl_easy_init();
  if (curl == nullptr) return fail("cannot start a network request");
  // curl does not take over the address handle, so url has to live until the transfer is done.
  curl_easy_setopt(curl, CURLOPT_CURLU, url.get());
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 5L);
  // A redirect does not pass through request_url, so this option is what holds it to https. Plain
  // http is possible for the first request alone, where the host has been checked.
  curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  // Keeps curl from using signals for its timeouts, which would act on the whole process and its
  // other threads.
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(t.connect_timeout.count()));
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(t.total_timeout.count()));
  if (t.stall.count() > 0) {
    // The transfer is given up once it has stayed below 1 byte a second for the stall time, so a
    // dead connection need not last until the total timeout.
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, static_cast<long>(t.stall.count()));
  }
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &on_data);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &sink);
  const CURLcode rc = curl_easy_perform(curl);
  long status = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  curl_easy_cleanup(curl);
  // Tested first, because a crossed limit also makes curl report a write error, whose text would
  // hide the real cause.
  if (sink.too_big) return fail(std::string(what) + " is larger than allowed");
  if (rc != CURLE_OK) return fail(std::string(what) + " failed: " + curl_easy_strerror(rc));
  // To curl a 404 with a complete answer is a success. The body of such an answer is in the sink
  // by now, so a caller must not use the sink after an error.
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
  // "0" is a number, "01" is not. Text left over, as in "12a", and a value too big for long give
  // no number either.
  if (s.empty() || (s.size() > 1 && s[0] == '0')) return std::nullopt;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || p != s.data() + s.size()) return std::nullopt;
  return v;
}

// The parts are views into the caller's text, which must outlive them. There is at least one part,
// and a separator at the end adds an empty one: "1.2." gives "1", "2" and "".
std::vector<std::string_view> split(std::string_view s, char sep) {
  std::vector<std::string_view> out;
  while (true) {
    auto at = s.find(sep);
    out.push_back(s.substr(0, at));
    if (at == std::string_view::npos) return out;
    s.remove_prefix(at + 1);
  }
}

// From "v1.2.0-rc.1+5" the "v" and then "+5" are dropped, "rc" and "1" go to pre, and "1.2.0" is
// left for the three numbers. The build data must go before the dash is looked for, or "1.2.0+a-b"
// would seem to be a pre-release.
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
  // Missing numbers are not filled in: "1.2" is no version.
  if (parts.size() != 3) return std::nullopt;
  auto a = number(parts[0]), b = number(parts[1]), c = number(parts[2]);
  if (!a || !b || !c) return std::nullopt;
  v.major = *a;
  v.minor = *b;
  v.patch = *c;
  return v;
}

int compare_pre(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  // A release is newer than its own pre-releases: 1.2.0 against 1.2.0-rc.1 gives 1.
  if (a.empty() || b.empty()) return a.empty() == b.empty() ? 0 : (a.empty() ? 1 : -1);
  for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
    auto na = number(a[i]), nb = number(b[i]);
    if (na && nb) {
      // Compared as numbers, so beta.2 comes before beta.11; as text it would come after.
      if (*na != *nb) return *na < *nb ? -1 : 1;
    } else if (na || nb) {
      return na ? -1 : 1;  // numeric identifiers sort first
    } else if (int c = a[i].compare(b[i]); c != 0) {
      return c < 0 ? -1 : 1;
    }
  }
  // Equal as far as both go, the longer list is the newer: rc comes before rc.1.
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

// The pointer leads into the given object and is good only while that object lives unchanged. A
// missing key and a value that is no object both give null.
const json::Value* member(const json::Value& object, const std::string& key) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

// A value of another type counts as missing, so a feed with "version": 3 is treated like one
// without a version.
const std::string* text_member(const json::Value& object, const std::string& key) {
  const auto* v = member(object, key);
  return v != nullptr && v->is_string() ? &v->get_ref<const std::string&>() : nullptr;
}

// The version a release's trusted comment names: one of its fields,
// separated by tabs or spaces, is "version:" and the version exactly as the
// feed gives it (`minisign -S -m quorvane -t "version:1.2.0"`).
Result<void> named_version(const MinisignSignature& signature, std::string_view version) {
  constexpr std::string_view kField = "version:";
  bool named = false;
  std::string_view rest = signature.trusted_comment;
  // Two separators in a row give an empty field, which is passed over. The loop goes on after a
  // match, so a second version field with another value still refuses the signature.
  while (!rest.empty()) {
    const auto end = rest.find_first_of(" \t");
    const auto field = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
    if (!field.starts_with(kField)) continue;
    const auto value = field.substr(kField.size());
    // Compared as text, not as versions: "v1.2.0" does not match "1.2.0".
    if (value != version)
      return fail("the update's signature is for version " + std::string(value) + ", not " +
                  std::string(version));
    named = true;
  }
  if (!named) return fail("the update's signature names no version");
  return {};
}

// A folder only we can enter, beside `target`, so the final rename stays on
// one file system.
Result<std::filesystem::path> private_folder_beside(const std::filesystem::path& target) {
  // mkdtemp overwrites the six X in the string itself, so pattern holds the real folder name
  // afterwards. The folder is made with mode 0700.
  std::string pattern = (target.parent_path() / ".quorvane-update-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr)
    return fail("cannot write beside " + target.string() + ": " + errno_text(errno));
  return std::filesystem::path(pattern);
}

// A rename changes the folder, not the file, so the folder has to be synced for the new name to
// outlast a crash.
Result<void> sync_folder(const std::filesystem::path& dir) {
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return fail(errno_text(errno));
  const int rc = ::fsync(fd);
  ::close(fd);
  if (rc != 0) return fail(errno_text(errno));
  return {};
}

}  // namespace

// Just these three fields are filled in; the version and the timeouts keep the values
// UpdaterConfig gives them. The environment goes before the values built in.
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
  // The first of major, minor and patch that differs decides, as numbers: 1.10.0 is newer than
  // 1.9.0. Pre-release parts matter only if all three are equal.
  for (auto [x, y] : {std::pair{va->major, vb->major}, std::pair{va->minor, vb->minor},
                      std::pair{va->patch, vb->patch}})
    if (x != y) return x < y ? -1 : 1;
  return compare_pre(va->pre, vb->pre);
}

// On a 64-bit x86 machine this is "linux-x86_64"; the feed must use the same text as its key under
// "platforms".
std::string platform_key() {
  utsname u{};
  ::uname(&u);
  return std::string("linux-") + u.machine;
}

Result<Updater> Updater::build(UpdaterConfig config) {
  if (config.endpoint.empty()) return fail("no update endpoint is configured");
  if (auto url = request_url(config.endpoint, "the update endpoint"); !url)
    return tl::unexpected(url.error());
  if (config.pubkey.empty()) return fail("no update public key is configured");
  if (auto key = parse_minisign_key(config.pubkey); !key) return tl::unexpected(key.error());
  // Comparing the version with itself tests just that it can be read. Without this, each later
  // check would fail at the comparison.
  if (!compare_versions(config.current_version, config.current_version))
    return fail("this build's version is not a version: " + config.current_version);
  return Updater(std::move(config));
}

Result<std::optional<Release>> Updater::check() const {
  auto url = request_url(config_.endpoint, "the update endpoint");
  if (!url) return tl::unexpected(url.error());
  std::string body;
  Sink sink{&body, nullptr, kFeedLimit};
  if (auto got = get(*url, {config_.connect_timeout, config_.check_timeout}, sink,
                     "the update feed request");
      !got)
    return tl::unexpected(got.error());
  auto parsed = json::parse(body);
  if (!parsed)
    return fail("the update feed is not a release document: " +
                json::redacted(parsed.error().text));
  const auto* version = text_member(*parsed, "version");
  if (version == nullptr) return fail("the update feed is not a release document");
  Release r;
  r.version = *version;
  auto order = compare_versions(r.version, config_.current_version);
  if (!order) return fail("the update feed's version is not a version: " + r.version);
  // The same or an older version is a success without a release. This comes before the platform is
  // looked up, so an up-to-date program gets no error from a feed that lacks its platform.
  if (*order <= 0) return std::optional<Release>{};
  // Notes may be missing; version, url and signature may not.
  if (const auto* notes = text_member(*parsed, "notes")) r.notes = *notes;
  const auto key = platform_key();
  const auto* platforms = member(*parsed, "platforms");
  const auto* entry = platforms != nullptr ? member(*platforms, key) : nullptr;
  if (entry == nullptr) return fail("the update feed offers no release for " + key);
  const auto* link = text_member(*entry, "url");
  const auto* signature = text_member(*entry, "signature");
  if (link == nullptr || signature == nullptr)
    return fail("the update feed's entry for " + key + " lacks its url or signature");
  r.url = *link;
  r.signature = *signature;
  // Only a version the release key signed is offered.
  if (auto signed_for = signed_release(r); !signed_for) return tl::unexpected(signed_for.error());
  return std::optional<Release>(std::move(r));
}

// Checks what can be known without the file: the signature can be read with the configured key, it
// names this version, and this version is newer. Whether the file matches is left to
// verify_minisign after the download.
Result<MinisignSignature> Updater::signed_release(const Release& release) const {
  auto key = parse_minisign_key(config_.pubkey);
  if (!key) return tl::unexpected(key.error());
  auto signature = read_minisign(*key, release.signature);
  if (!signature) return tl::unexpected(signature.error());
  if (auto named = named_version(*signature, release.version); !named)
    return tl::unexpected(named.error());
  // Repeated here because download_and_install takes any Release, not just one that check()
  // returned.
  auto order = compare_versions(release.version, config_.current_version);
  if (!order || *order <= 0)
    return fail("the update's version " + release.version + " is not newer than this build's " +
                config_.current_version);
  return signature;
}

Result<void> Updater::download_and_install(const Release& release) const {
  auto url = request_url(release.url, "the download");
  if (!url) return tl::unexpected(url.error());
  // The signature and the version it names are checked before a byte is
  // fetched: an older release signed with the same key must never run.
  auto signature = signed_release(release);
  if (!signature) return tl::unexpected(signature.error());
  auto key = parse_minisign_key(config_.pubkey);
  if (!key) return tl::unexpected(key.error());
  const auto& target = config_.target;
  // stat also supplies the mode that the new file is given further down.
  struct stat installed {};
  if (target.empty() || ::stat(target.c_str(), &installed) != 0)
    return fail("cannot find the installed program: " + target.string());

  auto folder = private_folder_beside(target);
  if (!folder) return tl::unexpected(folder.error());
  // Whatever happens below, the folder and a refused download go.
  struct Cleanup {
    // On success the download has been renamed out by then, so just the empty folder is left to
    // remove.
    std::filesystem::path dir;
    ~Cleanup() {
      std::error_code ec;
      std::filesystem::remove_all(dir, ec);
    }
  } cleanup{*folder};

  const auto download = *folder / target.filename();
  // O_EXCL insists on a new file, and mode 0600 leaves it without execute permission until it has
  // been verified.
  const int fd = ::open(download.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return fail("cannot store the download: " + errno_text(errno));
  std::FILE* file = ::fdopen(fd, "wb");
  // From here on fclose closes the descriptor as well; only if fdopen fails does it have to be
  // closed by hand.
  if (file == nullptr) {
    ::close(fd);
    return fail("cannot store the download: " + errno_text(errno));
  }
  Sink sink{nullptr, file, static_cast<std::size_t>(kDownloadLimit)};
  auto got = get(*url, {config_.connect_timeout, config_.download_timeout, config_.download_stall},
                 sink, "the download");
  // fflush hands the buffered bytes to the system, which verify_minisign needs to read the whole
  // file by its path. fsync puts them on disk before the rename, or a crash could leave a
  // cut-short program under the installed name.
  const bool flushed = std::fflush(file) == 0 && ::fsync(::fileno(file)) == 0;
  std::fclose(file);
  if (!got) return got;
  if (!flushed) return fail("cannot store the download: " + errno_text(errno));

  // Must come before the chmod and the rename: a file that does not match its signature never gets
  // execute permission or the program's name.
  if (auto verified = verify_minisign(*key, *signature, download); !verified) return verified;

  // The mask drops the file type and keeps the permission bits: 0100755 becomes 0755.
  if (::chmod(download.c_str(), installed.st_mode & 07777) != 0)
    return fail("cannot prepare the update: " + errno_text(errno));
  // The rename swaps the file in one step, so the path holds either the old program or the new
  // one. The running process keeps the old file until it restarts.
  if (::rename(download.c_str(), target.c_str()) != 0)
    return fail("cannot replace " + target.string() + ": " + errno_text(errno));
  (void)sync_folder(target.parent_path());
  // A failed folder sync is not reported, as the new program is already in place.
  return {};
}

std::filesystem::path self_executable() {
  std::error_code ec;
  // If the link cannot be read the path is empty, and download_and_install then reports that it
  // cannot find the program.
  auto path = std::filesystem::read_symlink("/proc/self/exe", ec).string();
  // After a replacement the link names the old, removed file.
  constexpr std::string_view kDeleted = " (deleted)";
  // "/opt/quorvane (deleted)" becomes "/opt/quorvane", where the new file now lies.
  if (path.ends_with(kDeleted)) path.resize(path.size() - kDeleted.size());
  return path;
}

// Returns only on failure, since a successful execv replaces the running program and keeps its
// process id. That is why the result is an Error and not a Result.
Error restart_self() {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  // GCC 12 at -O2 sees the end iterator's empty buffer pointer reach a read
  // inside the string's range constructor (-Wnull-dereference); it never does.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnull-dereference"
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
#pragma GCC diagnostic pop
  std::vector<std::string> args;
  for (auto part : split(all, '\0')) args.emplace_back(part);
  // The system ends each argument with a NUL, so "a", NUL, "b", NUL splits into "a", "b" and "".
  // Just that last part is dropped; empty arguments before it are kept.
  if (!args.empty() && args.back().empty()) args.pop_back();
  std::vector<char*> argv;
  // The pointers lead into the strings of args, which must not change or go away before execv. The
  // null pointer after them marks the end of the list.
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  const auto exe = self_executable();
  ::execv(exe.c_str(), argv.data());
  return Error("cannot restart " + exe.string() + ": " + errno_text(errno));
}

}  // namespace quorvane::app
