#pragma once
// libcurl, opened on the first call of a curl function rather than at exec.
// The program calls curl through <curl/curl.h> as usual; the curl_*
// functions it uses are defined by this component (platform_curl) and
// forwarded to the library. When it cannot be opened, the failure is
// logged once and every call fails the way curl itself reports a failure:
// curl_easy_init, curl_multi_init, curl_url and curl_slist_append return
// null, calls on handles return CURLE_FAILED_INIT, CURLM_BAD_HANDLE or
// CURLUE_BAD_HANDLE, and curl_easy_strerror and curl_url_strerror give the
// loader's text.

#include <string>

#include "runtime/result.hpp"

namespace quorvane::platform {

// Opens libcurl if no call has yet (once per process, thread-safe). The
// error names the library and the loader's cause.
[[nodiscard]] Result<void> curl_library();

// Tests only, before the first curl call: the file opened in libcurl's place.
void use_curl_library_for_tests(std::string name);

}  // namespace quorvane::platform
