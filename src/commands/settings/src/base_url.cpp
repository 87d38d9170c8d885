/*
 * Judges a text as an absolute URL in one pass from left to right and returns the first failure as
 * a verdict. The text is cleaned, its scheme is split off and lowercased, and the scheme then
 * picks one of three paths: file, the other special schemes, or any other scheme. The last two cut
 * out the authority and divide it into credentials, host and port. Hosts of special schemes are
 * decoded and mapped to ASCII before they are checked, while other hosts are checked as written;
 * bracketed hosts of both kinds go to the IPv6 check. The helpers share no changing state, so
 * calls are independent.
 */
#include "commands/base_url.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include <unicode/uidna.h>

#include "runtime/utf8.hpp"

namespace quorvane::commands {
namespace {

constexpr const char* kRelative = "relative URL without a base";
constexpr const char* kEmptyHost = "empty host";
constexpr const char* kInvalidPort = "invalid port number";
constexpr const char* kInvalidIpv4 = "invalid IPv4 address";
constexpr const char* kInvalidIpv6 = "invalid IPv6 address";
constexpr const char* kInvalidDomainCharacter = "invalid domain character";
constexpr const char* kInvalidDomain = "invalid international domain name";

// These tests compare with ASCII ranges only, so the locale has no influence and a byte of a
// multi-byte character is never a letter or digit.
bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_hex(char c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
// Requires is_hex(c). Setting bit 0x20 folds upper case to lower: 'F' becomes 'f', which gives 5 +
// 10 = 15.
int hex_value(char c) {
  if (is_digit(c)) return c - '0';
  return (c | 0x20) - 'a' + 10;
}
char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c | 0x20) : c; }

// Leading and trailing C0 controls and spaces go; tabs and line breaks
// anywhere are dropped, as a parser does before it starts.
std::string clean(std::string_view in) {
  // The casts to unsigned char matter where char is signed: a UTF-8 byte such as 0xC3 would
  // otherwise be negative, compare below 0x20 and be trimmed.
  std::size_t b = 0, e = in.size();
  while (b < e && static_cast<unsigned char>(in[b]) <= 0x20) ++b;
  while (e > b && static_cast<unsigned char>(in[e - 1]) <= 0x20) --e;
  std::string out;
  for (char c : in.substr(b, e - b))
    if (c != '\t' && c != '\n' && c != '\r') out.push_back(c);
  return out;
}

// Compares exactly, so the scheme must already be in lower case.
bool is_special(std::string_view scheme) {
  return scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" ||
         scheme == "ftp" || scheme == "file";
}

bool forbidden_host_char(unsigned char c) {
  switch (c) {
    case 0:
    case '\t':
    case '\n':
    case '\r':
    case ' ':
    case '#':
    case '/':
    case ':':
    case '<':
    case '>':
    case '?':
    case '@':
    case '[':
    case '\\':
    case ']':
    case '^':
    case '|':
      return true;
    default:
      return false;
  }
}
// Stricter than the opaque rule because it runs after decoding: a '%' still present then is
// refused, whereas an opaque host may keep its escapes.
bool forbidden_domain_char(unsigned char c) {
  return forbidden_host_char(c) || c <= 0x1f || c == '%' || c == 0x7f;
}

// Decodes once, without looking at its own output: "%2541" becomes "%41", not "A". A '%' without
// two hex digits after it is copied unchanged.
std::string percent_decode(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size() && is_hex(s[i + 1]) && is_hex(s[i + 2])) {
      out.push_back(static_cast<char>(hex_value(s[i + 1]) * 16 + hex_value(s[i + 2])));
      i += 2;
    } else {
      out.push_back(s[i]);
    }
  }
  return out;
}

bool valid_utf8(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    const int n = runtime::utf8_sequence(s, i);
    // Stopping on zero as well as on negative results guarantees that the loop advances.
    if (n <= 0) return false;
    i += static_cast<std::size_t>(n);
  }
  return true;
}

// One part of an IPv4 address: decimal, octal with a leading 0, hex with 0x.
std::optional<std::uint64_t> ipv4_number(std::string_view part) {
  if (part.empty()) return std::nullopt;
  int radix = 10;
  if (part.size() >= 2 && part[0] == '0' && (part[1] == 'x' || part[1] == 'X')) {
    radix = 16;
    part.remove_prefix(2);
  } else if (part.size() >= 2 && part[0] == '0') {
    radix = 8;
    part.remove_prefix(1);
  }
  // A bare "0x" has no digits left after its prefix and counts as zero.
  if (part.empty()) return 0;
  std::uint64_t v = 0;
  for (char c : part) {
    int d = -1;
    if (radix == 16 && is_hex(c))
      d = hex_value(c);
    else if (radix == 10 && is_digit(c))
      d = c - '0';
    else if (radix == 8 && c >= '0' && c <= '7')
      d = c - '0';
    // A digit outside the radix refuses the part: "08" is read as octal, so it is not a number.
    if (d < 0) return std::nullopt;
    v = v * static_cast<std::uint64_t>(radix) + static_cast<std::uint64_t>(d);
    // The cap keeps long digit runs from wrapping around to a small value, and it lies above the
    // largest limit check_ipv4 compares with, 2^32.
    if (v > 0xFFFFFFFFull * 256) v = 0xFFFFFFFFull * 256;  // saturate: already too big
  }
  return v;
}

// The last label (a trailing dot ignored) is a number: the host is an IPv4
// address or nothing.
bool ends_in_number(std::string_view host) {
  if (!host.empty() && host.back() == '.') host.remove_suffix(1);
  const auto dot = host.rfind('.');
  const std::string_view last = dot == std::string_view::npos ? host : host.substr(dot + 1);
  if (last.empty()) return false;
  bool digits = true;
  for (char c : last) digits = digits && is_digit(c);
  // One numeric last label is enough to commit the host to IPv4: "a.1" is sent to check_ipv4 and
  // fails there, since "a" is not a number.
  if (digits) return true;
  if (last.size() >= 2 && last[0] == '0' && (last[1] == 'x' || last[1] == 'X')) {
    for (char c : last.substr(2))
      if (!is_hex(c)) return false;
    return true;
  }
  return false;
}

Result<void> check_ipv4(std::string_view host) {
  if (!host.empty() && host.back() == '.') host.remove_suffix(1);
  std::array<std::uint64_t, 4> parts{};
  std::size_t n = 0;
  std::size_t start = 0;
  for (;;) {
    const auto dot = host.find('.', start);
    const auto part =
        host.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    // Tested before storing, so a fifth part is refused instead of being written past the array.
    if (n == 4) return fail(kInvalidIpv4);
    const auto v = ipv4_number(part);
    if (!v) return fail(kInvalidIpv4);
    parts[n++] = *v;
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  for (std::size_t i = 0; i + 1 < n; ++i)
    if (parts[i] > 255) return fail(kInvalidIpv4);
  // The last part fills all bytes the earlier ones leave free. For "127.1", n is 2 and the limit
  // is 2^24; with four parts it is 2^8, with a single part 2^32.
  const std::uint64_t limit = 1ull << (8 * (5 - n));
  if (parts[n - 1] >= limit) return fail(kInvalidIpv4);
  return {};
}

// `piece` counts the 16-bit groups, and "::" counts as one of them and may appear once. For "::1"
// the opening gives piece 1 and the final group makes it 2, which is enough because the address is
// compressed; without "::" exactly 8 are needed.
Result<void> check_ipv6(std::string_view s) {
  std::size_t p = 0;
  int piece = 0;
  bool compressed = false;
  // Reads past the end give NUL, which is neither a digit, ':' nor '.', so looking ahead needs no
  // bounds check.
  auto at = [&](std::size_t k) { return k < s.size() ? s[k] : '\0'; };
  if (at(p) == ':') {
    if (at(p + 1) != ':') return fail(kInvalidIpv6);
    p += 2;
    ++piece;
    compressed = true;
  }
  while (p < s.size()) {
    if (piece == 8) return fail(kInvalidIpv6);
    if (s[p] == ':') {
      if (compressed) return fail(kInvalidIpv6);
      ++p;
      ++piece;
      compressed = true;
      continue;
    }
    std::size_t length = 0;
    while (length < 4 && p < s.size() && is_hex(s[p])) ++p, ++length;
    if (at(p) == '.') {
      // The last 32 bits written as an IPv4 address.
      if (length == 0 || piece > 6) return fail(kInvalidIpv6);
      // The digits just read as hex belong to the first decimal number, so step back and read them
      // again.
      p -= length;
      int seen = 0;
      while (p < s.size()) {
        if (seen > 0) {
          if (s[p] != '.' || seen >= 4) return fail(kInvalidIpv6);
          ++p;
        }
        if (!is_digit(at(p))) return fail(kInvalidIpv6);
        int value = -1;
        while (is_digit(at(p))) {
          // A digit after a leading zero is refused: "01" is not allowed here, unlike in
          // check_ipv4, where it is octal.
          if (value == 0) return fail(kInvalidIpv6);
          value = (value < 0 ? 0 : value * 10) + (s[p] - '0');
          if (value > 255) return fail(kInvalidIpv6);
          ++p;
        }
        ++seen;
        // Two decimal numbers fill one 16-bit group, so the four add two; that is why more than 6
        // groups before them were refused.
        if (seen == 2 || seen == 4) ++piece;
      }
      if (seen != 4) return fail(kInvalidIpv6);
      break;
    }
    if (at(p) == ':') {
      ++p;
      // A single ':' must be followed by something, so "1:" fails, while in "1::" the second ':'
      // is handled by the next round.
      if (p >= s.size()) return fail(kInvalidIpv6);
    } else if (p < s.size()) {
      return fail(kInvalidIpv6);
    }
    ++piece;
  }
  if (!compressed && piece != 8) return fail(kInvalidIpv6);
  return {};
}

// UTS #46 ToASCII with the URL standard's options: nontransitional, bidi
// and joiner rules checked; hyphen placement, STD3 rules and DNS lengths
// not. Empty when the name is refused.
std::optional<std::string> domain_to_ascii(const std::string& domain) {
  UErrorCode status = U_ZERO_ERROR;
  // Opened on the first call and reused for the life of the process. If opening failed, the null
  // pointer stays and later calls refuse too.
  static UIDNA* const idna = uidna_openUTS46(
      UIDNA_NONTRANSITIONAL_TO_ASCII | UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ, &status);
  if (idna == nullptr || U_FAILURE(status)) return std::nullopt;
  // Errors of the checks the URL standard turns off.
  constexpr std::uint32_t kIgnored = UIDNA_ERROR_LEADING_HYPHEN | UIDNA_ERROR_TRAILING_HYPHEN |
                                     UIDNA_ERROR_HYPHEN_3_4 | UIDNA_ERROR_EMPTY_LABEL |
                                     UIDNA_ERROR_LABEL_TOO_LONG | UIDNA_ERROR_DOMAIN_NAME_TOO_LONG;
  std::string out(domain.size() + 64, '\0');
  for (int attempt = 0; attempt < 2; ++attempt) {
    UIDNAInfo info = UIDNA_INFO_INITIALIZER;
    status = U_ZERO_ERROR;
    const int32_t length =
        uidna_nameToASCII_UTF8(idna, domain.data(), static_cast<int32_t>(domain.size()), out.data(),
                         static_cast<int32_t>(out.size()), &info, &status);
    // On overflow ICU reports the length it needs, so the second attempt runs with a buffer of
    // that size.
    if (status == U_BUFFER_OVERFLOW_ERROR) {
      out.resize(static_cast<std::size_t>(length));
      continue;
    }
    // Faults in the name itself are reported in info.errors, not in status, so both have to be
    // checked.
    if (U_FAILURE(status) || (info.errors & ~kIgnored) != 0) return std::nullopt;
    out.resize(static_cast<std::size_t>(length));
    return out;
  }
  return std::nullopt;
}

// The host of a special URL (not file): must not be empty.
Result<void> check_domain_host(std::string_view raw) {
  if (raw.empty()) return fail(kEmptyHost);
  if (raw.front() == '[') {
    if (raw.back() != ']') return fail(kInvalidIpv6);
    return check_ipv6(raw.substr(1, raw.size() - 2));
  }
  const std::string decoded = percent_decode(raw);
  // Checked after decoding because escapes can produce broken UTF-8: "%FF" is plain ASCII until it
  // is decoded.
  if (!valid_utf8(decoded)) return fail(kInvalidDomain);
  const auto host = domain_to_ascii(decoded);
  if (!host) return fail(kInvalidDomain);
  // A non-empty input can still map to nothing, for example a host made only of a soft hyphen
  // ("%C2%AD").
  if (host->empty()) return fail(kEmptyHost);
  // Runs on the mapped name, since decoding can bring in separators: "a%2Fb" has become "a/b" by
  // now.
  for (char c : *host)
    if (forbidden_domain_char(static_cast<unsigned char>(c))) return fail(kInvalidDomainCharacter);
  if (ends_in_number(*host)) return check_ipv4(*host);
  return {};
}

// The host of a URL of another scheme: kept opaque, may be empty.
Result<void> check_opaque_host(std::string_view raw) {
  if (!raw.empty() && raw.front() == '[') {
    if (raw.back() != ']') return fail(kInvalidIpv6);
    return check_ipv6(raw.substr(1, raw.size() - 2));
  }
  for (char c : raw)
    if (forbidden_host_char(static_cast<unsigned char>(c))) return fail(kInvalidDomainCharacter);
  return {};
}

Result<void> check_port(std::string_view port) {
  std::uint32_t v = 0;
  for (char c : port) {
    if (!is_digit(c)) return fail(kInvalidPort);
    v = v * 10 + static_cast<std::uint32_t>(c - '0');
    if (v > 65535) return fail(kInvalidPort);
  }
  return {};
}

// The authority: [credentials@]host[:port]. `special` hosts must not be empty.
Result<void> check_authority(std::string_view authority, bool special) {
  // The last '@' ends the credentials, so earlier ones count as part of them: in "u@v@host" the
  // host is "host".
  const auto at = authority.rfind('@');
  const bool credentials = at != std::string_view::npos;
  const std::string_view hostport = credentials ? authority.substr(at + 1) : authority;
  // The port starts at the first ':' outside brackets.
  std::size_t colon = std::string_view::npos;
  // Colons inside brackets belong to an IPv6 address: in "[::1]:80" the port starts at index 5.
  bool bracket = false;
  for (std::size_t i = 0; i < hostport.size(); ++i) {
    if (hostport[i] == '[')
      bracket = true;
    else if (hostport[i] == ']')
      bracket = false;
    else if (hostport[i] == ':' && !bracket) {
      colon = i;
      break;
    }
  }
  const std::string_view host = hostport.substr(0, colon);
  const bool has_port = colon != std::string_view::npos;
  if (host.empty() && (special || credentials || has_port)) return fail(kEmptyHost);
  if (auto r = special ? check_domain_host(host) : check_opaque_host(host); !r) return r;
  if (has_port) return check_port(hostport.substr(colon + 1));
  return {};
}

}  // namespace

Result<void> check_absolute_url(std::string_view text) {
  const std::string input = clean(text);
  // A view into `input`, which therefore has to live until the checks are done.
  std::string_view s = input;
  if (s.empty() || !is_alpha(s[0])) return fail(kRelative);
  std::size_t i = 1;
  while (i < s.size() &&
         (is_alpha(s[i]) || is_digit(s[i]) || s[i] == '+' || s[i] == '-' || s[i] == '.'))
    ++i;
  // Any well-formed scheme counts, so "localhost:3000" passes with the scheme "localhost", while
  // "example.com" has no ':' and is relative.
  if (i >= s.size() || s[i] != ':') return fail(kRelative);
  std::string scheme;
  for (char c : s.substr(0, i)) scheme.push_back(lower(c));
  std::string_view rest = s.substr(i + 1);

  if (scheme == "file") {
    // file://host/path: an empty host is the local machine; no port.
    if (rest.size() >= 2 && (rest[0] == '/' || rest[0] == '\\') &&
        (rest[1] == '/' || rest[1] == '\\')) {
      rest.remove_prefix(2);
      const auto end = rest.find_first_of("/\\?#");
      const std::string_view host = rest.substr(0, end);
      if (!host.empty()) return check_domain_host(host);
    }
    return {};
  }
  if (is_special(scheme)) {
    // Any run of slashes and backslashes leads to the authority.
    while (!rest.empty() && (rest[0] == '/' || rest[0] == '\\')) rest.remove_prefix(1);
    return check_authority(rest.substr(0, rest.find_first_of("/\\?#")), true);
  }
  if (rest.size() >= 2 && rest[0] == '/' && rest[1] == '/') {
    rest.remove_prefix(2);
    // Unlike for special schemes, a backslash does not end the authority here; one in the host is
    // refused as a forbidden character.
    return check_authority(rest.substr(0, rest.find_first_of("/?#")), false);
  }
  return {};  // a path, query or fragment never fails
}

}  // namespace quorvane::commands
