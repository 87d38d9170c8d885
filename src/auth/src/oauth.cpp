/*
 * Builds and reads the text that an OAuth exchange passes around, and posts forms to an endpoint.
 * A PKCE pair starts from random characters, whose SHA-256 goes through the base64url encoder; the
 * matching decoder serves the token reader. Form fields are percent-encoded on the way out and
 * split, then decoded, on the way in. Posting a form first checks the address, then encodes the
 * fields and returns the status, body and content type for the caller to judge. Apart from the
 * one-time libcurl setup and constant tables, no state outlives a call.
 */
#include "auth/oauth.hpp"

#include <curl/curl.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <array>
#include <charconv>
#include <memory>
#include <mutex>

#include "json/json.hpp"
#include "runtime/utf8.hpp"

namespace quorvane::auth {
namespace {

constexpr std::string_view kAlphanumeric = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
constexpr std::string_view kBase64Url = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

// Returns -1 for a non-digit, which form_decode uses to tell a real escape from a stray percent
// sign.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Malformed escapes stay as they are instead of failing: "a+b%2" gives "a b%2", while "%41" gives
// 4 * 16 + 1 = 65, "A".
std::string form_decode(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '+') {
      out.push_back(' ');
    } else if (s[i] == '%' && i + 2 < s.size() && hex_value(s[i + 1]) >= 0 && hex_value(s[i + 2]) >= 0) {
      out.push_back(static_cast<char>(hex_value(s[i + 1]) * 16 + hex_value(s[i + 2])));
      i += 2;
    } else {
      out.push_back(s[i]);
    }
  }
  // The UTF-8 pass runs on the finished string because one character can span several escapes, as
  // in "%C3%A9".
  return runtime::lossy_utf8(out);
}

// Concurrent first callers wait here until the setup has finished, so none creates a handle
// halfway through it.
void curl_global() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Changes ASCII letters only, whatever the locale; other bytes pass through.
std::string lower(std::string_view s) {
  std::string out(s);
  for (auto& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

}  // namespace

// Latin-1 to UTF-8; every other declared set is read as UTF-8.
std::string body_text(const HttpReply& reply) {
  const std::string_view body = reply.body;
  const auto type = lower(reply.content_type);
  const auto at = type.find("charset=");
  if (at != std::string::npos) {
    // 8 is the length of "charset=". The view points into type, which must stay alive while
    // charset is used.
    auto charset = std::string_view(type).substr(at + 8);
    if (!charset.empty() && charset.front() == '"') charset.remove_prefix(1);
    if (charset.starts_with("iso-8859-1") || charset.starts_with("latin1")) {
      std::string out;
      for (unsigned char c : body) {
        if (c < 0x80) {
          out.push_back(static_cast<char>(c));
        } else {
          // Latin-1 values equal the Unicode code points, so two bytes are enough: 0xE9 becomes
          // 0xC3 0xA9.
          out.push_back(static_cast<char>(0xC0 | (c >> 6)));
          out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
      }
      return out;
    }
  }
  return runtime::lossy_utf8(body);
}

// Draws 64 random bytes at a time until enough have been accepted, so 128 characters take at least
// two rounds. A length of 0 gives an empty string without drawing.
std::string random_alphanumeric(std::size_t length) {
  std::string out;
  out.reserve(length);
  std::array<unsigned char, 64> buf{};
  while (out.size() < length) {
    if (RAND_bytes(buf.data(), static_cast<int>(buf.size())) != 1) std::abort();  // no randomness: never go on
    for (unsigned char b : buf) {
      // 248 = 4 * 62: rejecting the rest keeps every character equally likely.
      if (b >= 248) continue;
      out.push_back(kAlphanumeric[b % 62]);
      if (out.size() == length) break;
    }
  }
  return out;
}

// 128 characters is the longest verifier PKCE allows. The state is drawn separately, so knowing it
// reveals nothing about the verifier.
PkcePair generate_pkce_pair() {
  PkcePair pair;
  pair.code_verifier = random_alphanumeric(128);
  pair.state = random_alphanumeric(32);
  pair.code_challenge = pkce_challenge_s256(pair.code_verifier);
  return pair;
}

// Hashes the verifier's characters and encodes the raw digest, not its hex form: 32 bytes give 43
// characters. The buffer fits the largest digest, so only the first len bytes are passed on.
std::string pkce_challenge_s256(std::string_view verifier) {
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int len = 0;
  EVP_Digest(verifier.data(), verifier.size(), digest.data(), &len, EVP_sha256(), nullptr);
  return base64url_encode(std::string_view(reinterpret_cast<const char*>(digest.data()), len));
}

// Writes no "=" padding. The accumulator may shift old bits out at the top, since at most 4
// unwritten bits are carried from one byte to the next.
std::string base64url_encode(std::string_view bytes) {
  std::string out;
  std::uint32_t acc = 0;
  int bits = 0;
  for (unsigned char c : bytes) {
    acc = (acc << 8) | c;
    bits += 8;
    while (bits >= 6) {
      bits -= 6;
      out.push_back(kBase64Url[(acc >> bits) & 0x3F]);
    }
  }
  // Left-over bits are filled with zeros on the right: the single byte 0xFF gives "_" for its
  // first six bits, then 11 becomes 110000, "w".
  if (bits > 0) out.push_back(kBase64Url[(acc << (6 - bits)) & 0x3F]);
  return out;
}

// Accepts unpadded text only, as "=" is not in the alphabet. Empty text decodes to an empty
// string.
Result<std::string> base64url_decode(std::string_view text) {
  // One character beyond a multiple of four carries 6 bits, too few for a byte.
  if (text.size() % 4 == 1) return fail("Invalid input length");
  std::string out;
  std::uint32_t acc = 0;
  int bits = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto pos = kBase64Url.find(text[i]);
    if (pos == std::string_view::npos) return fail("Invalid symbol " + std::to_string(static_cast<unsigned char>(text[i])) + ", offset " + std::to_string(i) + ".");
    acc = (acc << 6) | static_cast<std::uint32_t>(pos);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<char>((acc >> bits) & 0xFF));
    }
  }
  // The unused low bits must be zero, so that each byte string has just one accepted spelling:
  // "_w" decodes to 0xFF, but "_x" leaves a 1 bit and is refused.
  if (bits > 0 && (acc & ((1u << bits) - 1)) != 0) return fail("Invalid last symbol, offset " + std::to_string(text.size() - 1) + ".");
  return out;
}

// A space becomes "%20" and a plus sign "%2B", so form_decode, which reads "+" as a space, gets
// the same text back. The unsigned loop variable keeps the table index c >> 4 within 0 to 15.
std::string percent_encode(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    const bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                      c == '.' || c == '_' || c == '~';
    if (keep) {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 0xF]);
    }
  }
  return out;
}

// Keeps order and duplicates. Splitting comes before decoding, so an escaped "&" or "=" stays
// inside its field. "a=1&&b&c=x=y" gives (a, 1), (b, empty) and (c, x=y).
std::vector<std::pair<std::string, std::string>> parse_form(std::string_view query) {
  std::vector<std::pair<std::string, std::string>> pairs;
  while (!query.empty()) {
    const auto amp = query.find('&');
    const auto part = query.substr(0, amp);
    query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
    if (part.empty()) continue;
    const auto eq = part.find('=');
    if (eq == std::string_view::npos) {
      pairs.emplace_back(form_decode(part), "");
    } else {
      pairs.emplace_back(form_decode(part.substr(0, eq)), form_decode(part.substr(eq + 1)));
    }
  }
  return pairs;
}

// When a key repeats, its last value wins; callers that must notice duplicates need parse_form.
std::map<std::string, std::string> form_map(std::string_view query) {
  std::map<std::string, std::string> out;
  for (auto& [k, v] : parse_form(query)) out[k] = std::move(v);
  return out;
}

std::string encode_form(const std::vector<std::pair<std::string, std::string>>& fields) {
  std::string out;
  for (const auto& [k, v] : fields) {
    // Even a field with an empty name and value writes "=", so out is empty only before the first
    // field.
    if (!out.empty()) out.push_back('&');
    out += percent_encode(k) + "=" + percent_encode(v);
  }
  return out;
}

namespace {
// Frees the parser handle on every return path, including the early error returns.
struct UrlHandle {
  CURLU* h = curl_url();
  ~UrlHandle() { curl_url_cleanup(h); }
};
// An absent part and a failed lookup both give nullopt. libcurl allocates the value, so it is
// copied and then released with curl_free. No decoding is asked for, so escapes remain for
// parse_form.
std::optional<std::string> url_part(CURLU* h, CURLUPart part) {
  char* value = nullptr;
  if (curl_url_get(h, part, &value, 0) != CURLUE_OK || value == nullptr) return std::nullopt;
  std::string out(value);
  curl_free(value);
  return out;
}
}  // namespace

// An error means the URL did not parse; success holding nullopt means it has no query.
Result<std::optional<std::string>> url_query(std::string_view url) {
  UrlHandle u;
  const std::string text(url);
  // The flag admits schemes that libcurl cannot transfer, such as an application's own callback
  // scheme.
  if (auto rc = curl_url_set(u.h, CURLUPART_URL, text.c_str(), CURLU_NON_SUPPORT_SCHEME); rc != CURLUE_OK)
    return fail(curl_url_strerror(rc));
  return url_part(u.h, CURLUPART_QUERY);
}

Result<void> check_endpoint(std::string_view url) {
  UrlHandle u;
  const std::string text(url);
  if (auto rc = curl_url_set(u.h, CURLUPART_URL, text.c_str(), 0); rc != CURLUE_OK)
    return fail(std::string(curl_url_strerror(rc)) + " (" + text + ")");
  const auto scheme = lower(url_part(u.h, CURLUPART_SCHEME).value_or(""));
  const auto host = lower(url_part(u.h, CURLUPART_HOST).value_or(""));
  if (scheme == "https") return {};
  // libcurl returns an IPv6 host with its brackets, hence "[::1]".
  if (scheme == "http" && (host == "127.0.0.1" || host == "[::1]" || host == "localhost")) return {};
  return fail("Refused endpoint " + text + ": only https is allowed (http only for loopback hosts)");
}

// Needs exactly three dot-separated parts and decodes only the middle one; the header and
// signature are not examined. Every failure gives nullopt, so callers cannot tell a malformed
// token from one without an expiry.
std::optional<std::int64_t> jwt_expiry_claim(std::string_view token) {
  const auto first = token.find('.');
  if (first == std::string_view::npos) return std::nullopt;
  const auto second = token.find('.', first + 1);
  if (second == std::string_view::npos || token.find('.', second + 1) != std::string_view::npos) return std::nullopt;
  auto payload = base64url_decode(token.substr(first + 1, second - first - 1));
  if (!payload) return std::nullopt;
  auto value = json::parse(*payload);
  if (!value || !value->is_object()) return std::nullopt;
  const auto it = value->find("exp");
  if (it == value->end()) return std::nullopt;
  if (it->is_number_integer() && !it->is_number_unsigned()) return it->get<std::int64_t>();
  // A value above INT64_MAX gives nullopt, as the cast would make it negative. Fractions and
  // strings also fall through to nullopt.
  if (it->is_number_unsigned() && it->get<std::uint64_t>() <= static_cast<std::uint64_t>(INT64_MAX))
    return static_cast<std::int64_t>(it->get<std::uint64_t>());
  return std::nullopt;
}

// Gives "404 Not Found" for a listed code and "499 <unknown status code>" for any other.
std::string status_text(long status) {
  static const std::map<long, std::string_view> kPhrases = {
      {100, "Continue"}, {101, "Switching Protocols"}, {200, "OK"}, {201, "Created"}, {202, "Accepted"},
      {203, "Non Authoritative Information"}, {204, "No Content"}, {205, "Reset Content"}, {206, "Partial Content"},
      {300, "Multiple Choices"}, {301, "Moved Permanently"}, {302, "Found"}, {303, "See Other"},
      {304, "Not Modified"}, {307, "Temporary Redirect"}, {308, "Permanent Redirect"}, {400, "Bad Request"},
      {401, "Unauthorized"}, {402, "Payment Required"}, {403, "Forbidden"}, {404, "Not Found"},
      {405, "Method Not Allowed"}, {406, "Not Acceptable"}, {408, "Request Timeout"}, {409, "Conflict"},
      {410, "Gone"}, {411, "Length Required"}, {412, "Precondition Failed"}, {413, "Payload Too Large"},
      {414, "URI Too Long"}, {415, "Unsupported Media Type"}, {418, "I'm a teapot"},
      {422, "Unprocessable Entity"}, {429, "Too Many Requests"}, {500, "Internal Server Error"},
      {501, "Not Implemented"}, {502, "Bad Gateway"}, {503, "Service Unavailable"}, {504, "Gateway Timeout"}};
  const auto it = kPhrases.find(status);
  return std::to_string(status) + " " + std::string(it != kPhrases.end() ? it->second : "<unknown status code>");
}

// An error means the address was refused or the transfer failed. An HTTP error status such as 400
// still returns a reply, so the caller must check status.
Result<HttpReply> post_form(std::string_view url, const std::vector<std::pair<std::string, std::string>>& fields) {
  if (auto ok = check_endpoint(url); !ok) return tl::unexpected(ok.error());
  curl_global();
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
  if (!curl) return fail("failed to start the HTTP client");
  const std::string target(url);
  const std::string body = encode_form(fields);
  std::string received;
  std::array<char, CURL_ERROR_SIZE> error{};
  curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/x-www-form-urlencoded");
  CURL* h = curl.get();
  curl_easy_setopt(h, CURLOPT_URL, target.c_str());
  curl_easy_setopt(h, CURLOPT_POST, 1L);
  // libcurl keeps this pointer without copying the data, so body must live until the transfer
  // ends. The header list has the same rule and is freed only after the perform call.
  curl_easy_setopt(h, CURLOPT_POSTFIELDS, body.c_str());
  curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers);
  // A redirect comes back as an ordinary reply: following it would send the request to an address
  // that check_endpoint has not seen.
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, 15L);
  // The 60 seconds cover the whole transfer, including the up to 15 allowed for connecting.
  curl_easy_setopt(h, CURLOPT_TIMEOUT, 60L);
  // Keeps libcurl from using signals for timeouts, which is unsuitable in a program with several
  // threads.
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error.data());
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &received);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, +[](char* p, std::size_t size, std::size_t n, void* out) {
    static_cast<std::string*>(out)->append(p, size * n);
    // Returning any other count would make libcurl abort the transfer. The data can arrive in
    // several pieces, hence the append.
    return size * n;
  });
  const CURLcode rc = curl_easy_perform(h);
  curl_slist_free_all(headers);
  if (rc != CURLE_OK) {
    // The error buffer names the host, never the body (which holds the code or token).
    std::string text = error[0] != '\0' ? std::string(error.data()) : std::string(curl_easy_strerror(rc));
    return fail("error sending request for url (" + target + "): " + text);
  }
  HttpReply reply;
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &reply.status);
  // The handle owns this string, so it is copied into the reply before the handle is cleaned up;
  // it is null when the server sent no content type.
  char* type = nullptr;
  curl_easy_getinfo(h, CURLINFO_CONTENT_TYPE, &type);
  reply.body = std::move(received);
  reply.content_type = type != nullptr ? type : "";
  return reply;
}

}  // namespace quorvane::auth
