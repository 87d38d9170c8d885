/*
 * Rebuilds a mailto link from its address and the few fields a message may carry, and returns
 * other links unchanged. mail_link_to_open cuts off the fragment, then walks the fields once,
 * decoding each part it keeps and escaping it afresh, so a separator hidden in a value comes out
 * escaped.
 */
#include "shell/mail_link.hpp"

#include <glib.h>

#include <algorithm>
#include <array>
#include <optional>

namespace quorvane::shell {
namespace {

constexpr std::string_view kScheme = "mailto:";
// What a message may carry; "to", "from", "attach" and the rest are dropped.
constexpr std::array<std::string_view, 4> kKeptFields = {"subject", "body", "cc", "bcc"};
// Bytes written as they are besides the unreserved ones: none of them
// separates fields.
constexpr const char* kKeptRaw = "@,";

// Only `text` is lowered, so `prefix` must be given in lower case.
bool starts_with_ascii_case(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() &&
         std::equal(prefix.begin(), prefix.end(), text.begin(),
                    [](char p, char c) { return p == g_ascii_tolower(c); });
}

// The bytes "%XX" spells; nullopt for a malformed escape.
std::optional<std::string> decoded(std::string_view text) {
  GBytes* bytes =
      g_uri_unescape_bytes(text.data(), static_cast<gssize>(text.size()), nullptr, nullptr);
  if (bytes == nullptr) return std::nullopt;
  gsize size = 0;
  const auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
  // Copied before the unref frees the bytes; the data pointer may be null when the size is 0.
  std::string out(data == nullptr ? "" : std::string(data, size));
  g_bytes_unref(bytes);
  return out;
}

std::string escaped(std::string_view bytes, const char* allowed) {
  char* text =
      g_uri_escape_bytes(reinterpret_cast<const guint8*>(bytes.data()), bytes.size(), allowed);
  std::string out = text;
  g_free(text);
  return out;
}

// A malformed escape ("100%") is taken as the text it reads as.
std::string written_anew(std::string_view part, const char* allowed) {
  return escaped(decoded(part).value_or(std::string(part)), allowed);
}

}  // namespace

std::string mail_link_to_open(std::string_view uri) {
  if (!starts_with_ascii_case(uri, kScheme)) return std::string(uri);
  std::string_view rest = uri.substr(kScheme.size());
  rest = rest.substr(0, rest.find('#'));
  const std::size_t query = rest.find('?');
  std::string out(kScheme);
  out += written_anew(rest.substr(0, query), kKeptRaw);
  if (query == std::string_view::npos) return out;

  // Becomes '&' only after a field is kept: "mailto:a?attach=x&subject=hi" gives
  // "mailto:a?subject=hi".
  char separator = '?';
  std::string_view fields = rest.substr(query + 1);
  while (!fields.empty()) {
    // A second '?' also ends a field, so "subject=a?attach=b" is seen as two fields and the second
    // is dropped.
    const std::size_t end = fields.find_first_of("&?");
    const std::string_view field = fields.substr(0, end);
    fields = end == std::string_view::npos ? std::string_view() : fields.substr(end + 1);
    const std::size_t eq = field.find('=');
    // Decoded and lowered before the comparison, so "%53ubject" counts as "subject". A name with a
    // malformed escape drops its field.
    std::optional<std::string> name = decoded(field.substr(0, eq));
    if (!name) continue;
    std::transform(name->begin(), name->end(), name->begin(),
                   [](char c) { return g_ascii_tolower(c); });
    if (std::find(kKeptFields.begin(), kKeptFields.end(), *name) == kKeptFields.end()) continue;
    out += separator;
    out += *name;
    out += '=';
    // Only the first '=' splits: "body=a=b" becomes "body=a%3Db", and a bare "body" becomes
    // "body=".
    if (eq != std::string_view::npos) out += written_anew(field.substr(eq + 1), kKeptRaw);
    separator = '&';
  }
  return out;
}

}  // namespace quorvane::shell
