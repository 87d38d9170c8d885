// The program's curl calls when libcurl cannot be opened: a clear error,
// every call failing as curl reports failures, and no crash. Each process
// opens libcurl at most once, so every case here points at a missing file.

#include "platform/curl_library.hpp"

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <string>

namespace quorvane::platform {
namespace {

constexpr const char* kMissing = "libquorvane-missing-curl.so.4";

void use_missing_library() { use_curl_library_for_tests(kMissing); }

TEST(CurlLibraryMissing, TheErrorNamesTheLibraryAndTheLoadersCause) {
  use_missing_library();
  const auto loaded = curl_library();
  ASSERT_FALSE(loaded.has_value());
  EXPECT_EQ(loaded.error().text, std::string("cannot load the network library: ") + kMissing +
                                     ": cannot open shared object file: No such file or directory");
  // The text curl's own error functions give, so a caller that reports them
  // says why.
  EXPECT_EQ(curl_easy_strerror(CURLE_FAILED_INIT), loaded.error().text);
  EXPECT_EQ(curl_url_strerror(CURLUE_BAD_HANDLE), loaded.error().text);
}

TEST(CurlLibraryMissing, EveryCallFailsAsCurlReportsAFailure) {
  use_missing_library();
  EXPECT_EQ(curl_global_init(CURL_GLOBAL_DEFAULT), CURLE_FAILED_INIT);
  EXPECT_EQ(curl_easy_init(), nullptr);
  EXPECT_EQ(curl_multi_init(), nullptr);
  EXPECT_EQ(curl_url(), nullptr);
  EXPECT_EQ(curl_slist_append(nullptr, "Expect:"), nullptr);
  // Calls with the null handles a caller would then hold.
  EXPECT_EQ(curl_easy_setopt(nullptr, CURLOPT_URL, "http://127.0.0.1/"), CURLE_FAILED_INIT);
  EXPECT_EQ(curl_easy_setopt(nullptr, CURLOPT_TIMEOUT, 1L), CURLE_FAILED_INIT);
  long status = 0;
  EXPECT_EQ(curl_easy_getinfo(nullptr, CURLINFO_RESPONSE_CODE, &status), CURLE_FAILED_INIT);
  EXPECT_EQ(curl_easy_perform(nullptr), CURLE_FAILED_INIT);
  EXPECT_EQ(curl_easy_pause(nullptr, CURLPAUSE_CONT), CURLE_FAILED_INIT);
  char* part = nullptr;
  EXPECT_EQ(curl_url_set(nullptr, CURLUPART_URL, "http://127.0.0.1/", 0), CURLUE_BAD_HANDLE);
  EXPECT_EQ(curl_url_get(nullptr, CURLUPART_HOST, &part, 0), CURLUE_BAD_HANDLE);
  EXPECT_EQ(part, nullptr);
  int running = 0;
  int ready = 0;
  long wait = 0;
  EXPECT_EQ(curl_multi_add_handle(nullptr, nullptr), CURLM_BAD_HANDLE);
  EXPECT_EQ(curl_multi_perform(nullptr, &running), CURLM_BAD_HANDLE);
  EXPECT_EQ(curl_multi_info_read(nullptr, &running), nullptr);
  EXPECT_EQ(curl_multi_timeout(nullptr, &wait), CURLM_BAD_HANDLE);
  EXPECT_EQ(curl_multi_poll(nullptr, nullptr, 0, 0, &ready), CURLM_BAD_HANDLE);
  EXPECT_EQ(curl_multi_wakeup(nullptr), CURLM_BAD_HANDLE);
  EXPECT_EQ(curl_multi_remove_handle(nullptr, nullptr), CURLM_BAD_HANDLE);
  curl_slist_free_all(nullptr);
  curl_url_cleanup(nullptr);
  curl_easy_cleanup(nullptr);
  curl_free(nullptr);
}

}  // namespace
}  // namespace quorvane::platform
