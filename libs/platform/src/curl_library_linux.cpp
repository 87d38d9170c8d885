// The curl entry points the program calls, forwarded to libcurl opened on
// the first call. libcurl and what it needs (TLS, LDAP, SASL, SSH and their
// own dependencies) cost every start several milliseconds of the loader's
// work before main, for requests that come later or never.
//
// The definitions here take the place of libcurl's own at link time, so
// the program must not link libcurl as well; curl's type-checking macros
// are switched off so that the variadic functions can be defined.
#define CURL_DISABLE_TYPECHECK
#include <curl/curl.h>

#include <cstdarg>
#include <optional>
#include <utility>

#include "log/log.hpp"
#include "platform/curl_library.hpp"
#include "platform/shared_library.hpp"

namespace quorvane::platform {
namespace {

// The library's functions as a table. Each type is taken from curl's header through decltype, so a
// forwarder that passes wrong arguments does not compile. A new curl function needs a field here,
// a bind in open_curl() and a forwarder below.
struct Curl {
  decltype(&::curl_global_init) global_init = nullptr;
  decltype(&::curl_easy_init) easy_init = nullptr;
  decltype(&::curl_easy_cleanup) easy_cleanup = nullptr;
  decltype(&::curl_easy_perform) easy_perform = nullptr;
  decltype(&::curl_easy_setopt) easy_setopt = nullptr;
  decltype(&::curl_easy_getinfo) easy_getinfo = nullptr;
  decltype(&::curl_easy_pause) easy_pause = nullptr;
  decltype(&::curl_easy_strerror) easy_strerror = nullptr;
  decltype(&::curl_slist_append) slist_append = nullptr;
  decltype(&::curl_slist_free_all) slist_free_all = nullptr;
  decltype(&::curl_free) free = nullptr;
  decltype(&::curl_url) url = nullptr;
  decltype(&::curl_url_cleanup) url_cleanup = nullptr;
  decltype(&::curl_url_get) url_get = nullptr;
  decltype(&::curl_url_set) url_set = nullptr;
  decltype(&::curl_url_strerror) url_strerror = nullptr;
  decltype(&::curl_multi_init) multi_init = nullptr;
  decltype(&::curl_multi_add_handle) multi_add_handle = nullptr;
  decltype(&::curl_multi_remove_handle) multi_remove_handle = nullptr;
  decltype(&::curl_multi_perform) multi_perform = nullptr;
  decltype(&::curl_multi_info_read) multi_info_read = nullptr;
  decltype(&::curl_multi_poll) multi_poll = nullptr;
  decltype(&::curl_multi_timeout) multi_timeout = nullptr;
  decltype(&::curl_multi_wakeup) multi_wakeup = nullptr;
};

// Read once, when open_curl() runs; a name set after that has no effect.
std::string& library_name() {
  static std::string name = "libcurl.so.4";
  return name;
}

// Returns either a complete table or an error. The pointers stay valid after `library` goes out of
// scope, because SharedLibrary never closes what it opened.
Result<Curl> open_curl() {
  auto library = SharedLibrary::open(library_name());
  if (!library) return tl::unexpected(library.error());
  Curl c;
  // The list is built in full before the loop starts, so all binds are tried and the first failure
  // in list order is reported. One missing symbol rejects the whole library, which is why the
  // forwarders test only the table and never a single pointer.
  for (auto r : {library->bind("curl_global_init", c.global_init),
                 library->bind("curl_easy_init", c.easy_init),
                 library->bind("curl_easy_cleanup", c.easy_cleanup),
                 library->bind("curl_easy_perform", c.easy_perform),
                 library->bind("curl_easy_setopt", c.easy_setopt),
                 library->bind("curl_easy_getinfo", c.easy_getinfo),
                 library->bind("curl_easy_pause", c.easy_pause),
                 library->bind("curl_easy_strerror", c.easy_strerror),
                 library->bind("curl_slist_append", c.slist_append),
                 library->bind("curl_slist_free_all", c.slist_free_all),
                 library->bind("curl_free", c.free),
                 library->bind("curl_url", c.url),
                 library->bind("curl_url_cleanup", c.url_cleanup),
                 library->bind("curl_url_get", c.url_get),
                 library->bind("curl_url_set", c.url_set),
                 library->bind("curl_url_strerror", c.url_strerror),
                 library->bind("curl_multi_init", c.multi_init),
                 library->bind("curl_multi_add_handle", c.multi_add_handle),
                 library->bind("curl_multi_remove_handle", c.multi_remove_handle),
                 library->bind("curl_multi_perform", c.multi_perform),
                 library->bind("curl_multi_info_read", c.multi_info_read),
                 library->bind("curl_multi_poll", c.multi_poll),
                 library->bind("curl_multi_timeout", c.multi_timeout),
                 library->bind("curl_multi_wakeup", c.multi_wakeup)})
    if (!r) return tl::unexpected(r.error());
  return c;
}

struct Loaded {
  std::optional<Curl> curl;
  std::string error;  // why not, when curl is empty
};

// The static initialiser runs once, and threads arriving meanwhile wait for it. Its result is
// final: after a failure the library is not tried again, and the error is logged this one time.
// Nothing called inside the initialiser may use a curl function, since that would enter the same
// initialisation again.
const Loaded& loaded() {
  static const Loaded state = [] {
    auto c = open_curl();
    if (c) return Loaded{*c, {}};
    Loaded failed{std::nullopt, "cannot load the network library: " + c.error().text};
    log::get("quorvane_lib::network").error("[network] {}", failed.error);
    return failed;
  }();
  return state;
}

// Null means the library could not be opened. Otherwise the pointer refers to the static state, so
// callers may use it without a lock.
const Curl* api() {
  const auto& state = loaded();
  return state.curl ? &*state.curl : nullptr;
}

}  // namespace

Result<void> curl_library() {
  if (const auto& state = loaded(); !state.curl) return fail(state.error);
  return {};
}

// Takes no lock, so call it before other threads can reach curl.
void use_curl_library_for_tests(std::string name) { library_name() = std::move(name); }

}  // namespace quorvane::platform

using quorvane::platform::api;
using quorvane::platform::loaded;

extern "C" {

CURLcode curl_global_init(long flags) {
  const auto* c = api();
  return c != nullptr ? c->global_init(flags) : CURLE_FAILED_INIT;
}

CURL* curl_easy_init() {
  const auto* c = api();
  return c != nullptr ? c->easy_init() : nullptr;
}

// With no library, curl_easy_init has returned null, so there is no handle to release.
void curl_easy_cleanup(CURL* handle) {
  if (const auto* c = api()) c->easy_cleanup(handle);
}

CURLcode curl_easy_perform(CURL* handle) {
  const auto* c = api();
  return c != nullptr ? c->easy_perform(handle) : CURLE_FAILED_INIT;
}

// The value's type follows from the option's number range, as curl's header
// assigns them.
CURLcode curl_easy_setopt(CURL* handle, CURLoption option, ...) {
  // Tested before va_start, so the early return leaves no va_list open.
  const auto* c = api();
  if (c == nullptr) return CURLE_FAILED_INIT;
  va_list args;
  va_start(args, option);
  CURLcode code;
  // The tests go up through the ranges, so the first match decides: CURLOPT_TIMEOUT (13) is read
  // as long, CURLOPT_URL (10002) as a pointer, CURLOPT_WRITEFUNCTION (20011) as a function
  // pointer. Callers must pass exactly that type, for example 30L and not 30, because va_arg does
  // not convert.
  if (option < CURLOPTTYPE_OBJECTPOINT)
    code = c->easy_setopt(handle, option, va_arg(args, long));
  else if (option < CURLOPTTYPE_FUNCTIONPOINT)
    code = c->easy_setopt(handle, option, va_arg(args, void*));
  else if (option < CURLOPTTYPE_OFF_T)
    code = c->easy_setopt(handle, option, va_arg(args, void (*)()));
  else if (option < CURLOPTTYPE_BLOB)
    code = c->easy_setopt(handle, option, va_arg(args, curl_off_t));
  else
    code = c->easy_setopt(handle, option, va_arg(args, curl_blob*));
  va_end(args);
  return code;
}

// Every kind of information is written through one pointer.
CURLcode curl_easy_getinfo(CURL* handle, CURLINFO info, ...) {
  const auto* c = api();
  if (c == nullptr) return CURLE_FAILED_INIT;
  va_list args;
  va_start(args, info);
  // For CURLINFO_RESPONSE_CODE the caller passes a long*; it travels as void* and the library
  // writes through it. On a failed load the early return leaves the target unwritten.
  const CURLcode code = c->easy_getinfo(handle, info, va_arg(args, void*));
  va_end(args);
  return code;
}

CURLcode curl_easy_pause(CURL* handle, int bitmask) {
  const auto* c = api();
  return c != nullptr ? c->easy_pause(handle, bitmask) : CURLE_FAILED_INIT;
}

// The fallback text lives in the static state, so the pointer stays valid after the call, and it
// is the same for whatever `code` is given.
const char* curl_easy_strerror(CURLcode code) {
  const auto* c = api();
  return c != nullptr ? c->easy_strerror(code) : loaded().error.c_str();
}

// On a failed load even the first append gives null, so no list ever exists for
// curl_slist_free_all to release.
curl_slist* curl_slist_append(curl_slist* list, const char* text) {
  const auto* c = api();
  return c != nullptr ? c->slist_append(list, text) : nullptr;
}

void curl_slist_free_all(curl_slist* list) {
  if (const auto* c = api()) c->slist_free_all(list);
}

// Strings handed out by libcurl must go back to its own free function, not to the program's.
void curl_free(void* p) {
  if (const auto* c = api()) c->free(p);
}

CURLU* curl_url() {
  const auto* c = api();
  return c != nullptr ? c->url() : nullptr;
}

void curl_url_cleanup(CURLU* handle) {
  if (const auto* c = api()) c->url_cleanup(handle);
}

// `part` is left untouched when the library is absent, so check the code before reading it.
CURLUcode curl_url_get(CURLU* handle, CURLUPart what, char** part, unsigned int flags) {
  const auto* c = api();
  return c != nullptr ? c->url_get(handle, what, part, flags) : CURLUE_BAD_HANDLE;
}

CURLUcode curl_url_set(CURLU* handle, CURLUPart what, const char* part, unsigned int flags) {
  const auto* c = api();
  return c != nullptr ? c->url_set(handle, what, part, flags) : CURLUE_BAD_HANDLE;
}

const char* curl_url_strerror(CURLUcode code) {
  const auto* c = api();
  return c != nullptr ? c->url_strerror(code) : loaded().error.c_str();
}

CURLM* curl_multi_init() {
  const auto* c = api();
  return c != nullptr ? c->multi_init() : nullptr;
}

CURLMcode curl_multi_add_handle(CURLM* multi, CURL* easy) {
  const auto* c = api();
  return c != nullptr ? c->multi_add_handle(multi, easy) : CURLM_BAD_HANDLE;
}

CURLMcode curl_multi_remove_handle(CURLM* multi, CURL* easy) {
  const auto* c = api();
  return c != nullptr ? c->multi_remove_handle(multi, easy) : CURLM_BAD_HANDLE;
}

// On a failed load `running` is not written; a loop that tests it must look at the returned code
// first.
CURLMcode curl_multi_perform(CURLM* multi, int* running) {
  const auto* c = api();
  return c != nullptr ? c->multi_perform(multi, running) : CURLM_BAD_HANDLE;
}

// Null is also curl's normal answer when no message is left, so a loop that reads until null
// simply ends on a failed load. `left` is not written then.
CURLMsg* curl_multi_info_read(CURLM* multi, int* left) {
  const auto* c = api();
  return c != nullptr ? c->multi_info_read(multi, left) : nullptr;
}

// Without the library this returns at once instead of waiting up to `timeout_ms`. A loop that
// ignores the code would therefore spin.
CURLMcode curl_multi_poll(CURLM* multi, curl_waitfd extra_fds[], unsigned int extra_nfds,
                          int timeout_ms, int* ret) {
  const auto* c = api();
  return c != nullptr ? c->multi_poll(multi, extra_fds, extra_nfds, timeout_ms, ret)
                      : CURLM_BAD_HANDLE;
}

CURLMcode curl_multi_timeout(CURLM* multi, long* milliseconds) {
  const auto* c = api();
  return c != nullptr ? c->multi_timeout(multi, milliseconds) : CURLM_BAD_HANDLE;
}

// No forwarder holds a lock during the library call, so a wakeup from another thread gets through
// while curl_multi_poll is waiting.
CURLMcode curl_multi_wakeup(CURLM* multi) {
  const auto* c = api();
  return c != nullptr ? c->multi_wakeup(multi) : CURLM_BAD_HANDLE;
}

}  // extern "C"
