/*
 * Reads minisign public keys and signatures and checks a file against them with libsodium. A
 * caller parses the key, passes it to read_minisign, which proves the trusted comment, and then
 * gives both to verify_minisign, which proves the file itself. Neither check stands in for the
 * other. Failures come back as error texts.
 */
#include "app/minisign.hpp"

#include <sodium.h>

#include <cctype>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace quorvane::app {
namespace {

constexpr std::size_t kHashBytes = crypto_generichash_BYTES_MAX;  // 64: BLAKE2b-512
// The copy into the signature array below relies on these sizes being equal.
static_assert(crypto_sign_BYTES == std::tuple_size_v<decltype(MinisignSignature::signature)>);

bool sodium_ready() {
  // Runs once, even with several threads calling. sodium_init gives 1 when the library was already
  // started, so only a negative value is a failure.
  static const bool ready = sodium_init() >= 0;
  return ready;
}

std::optional<std::vector<std::uint8_t>> base64(std::string_view text) {
  // Decoded data is shorter than its text, four characters giving at most three bytes, so this is
  // always room enough.
  std::vector<std::uint8_t> out(text.size());
  std::size_t len = 0;
  // Whitespace is skipped. With no end pointer asked for, libsodium fails on trailing characters
  // it cannot decode, so a line with extra text is refused.
  if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), " \t\r\n", &len, nullptr,
                        sodium_base64_VARIANT_ORIGINAL) != 0)
    return std::nullopt;
  out.resize(len);
  return out;
}

// The views point into the text, which must outlive them. "a\r\nb\n" gives "a" and "b": a final
// line break adds no empty line.
std::vector<std::string_view> lines(std::string_view text) {
  std::vector<std::string_view> out;
  while (!text.empty()) {
    auto end = text.find('\n');
    auto line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    out.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return out;
}

// The key line: "Ed", the key id, the Ed25519 public key.
std::optional<MinisignKey> key_line(std::string_view line) {
  auto raw = base64(line);
  // Exactly 42 bytes: the id starts at offset 2 and the key at offset 10. Checking the size first
  // keeps the reads and copies in bounds.
  if (!raw || raw->size() != 2 + 8 + 32 || (*raw)[0] != 'E' || (*raw)[1] != 'd')
    return std::nullopt;
  MinisignKey key;
  std::memcpy(key.key_id.data(), raw->data() + 2, 8);
  std::memcpy(key.key.data(), raw->data() + 10, 32);
  return key;
}

std::optional<MinisignKey> key_file(std::string_view text) {
  auto ls = lines(text);
  if (ls.size() < 2 || !ls[0].starts_with("untrusted comment:")) return std::nullopt;
  return key_line(ls[1]);
}

}  // namespace

// Accepts three forms in turn: a whole key file, its key line alone, or a whole key file encoded
// once more as base64, which fits on one line of a build setting or environment variable.
Result<MinisignKey> parse_minisign_key(std::string_view text) {
  if (!sodium_ready()) return fail("the signature library failed to start");
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())))
    text.remove_suffix(1);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front())))
    text.remove_prefix(1);
  if (auto k = key_file(text)) return *k;
  if (auto k = key_line(text)) return *k;
  if (auto decoded = base64(text)) {
    std::string_view inner(reinterpret_cast<const char*>(decoded->data()), decoded->size());
    if (auto k = key_file(inner)) return *k;
  }
  return fail("invalid update public key");
}

Result<MinisignSignature> read_minisign(const MinisignKey& key, std::string_view text) {
  if (!sodium_ready()) return fail("the signature library failed to start");
  constexpr std::string_view kTrusted = "trusted comment: ";
  auto ls = lines(text);
  // The four lines are the untrusted comment, the file's signature, the trusted comment and the
  // signature over that comment. Lines after them are ignored.
  if (ls.size() < 4 || !ls[0].starts_with("untrusted comment:") || !ls[2].starts_with(kTrusted))
    return fail("invalid update signature");
  auto sig = base64(ls[1]);
  auto global = base64(ls[3]);
  // With a 64-byte signature the first blob must be 2 + 8 + 64 = 74 bytes and the second 64.
  if (!sig || sig->size() != 2 + 8 + crypto_sign_BYTES || !global ||
      global->size() != crypto_sign_BYTES || (*sig)[0] != 'E')
    return fail("invalid update signature");
  MinisignSignature out;
  // "ED" signs a BLAKE2b-512 hash of the file, "Ed" the file's bytes themselves; verify_minisign
  // chooses by this flag.
  out.hashed = (*sig)[1] == 'D';
  if (!out.hashed && (*sig)[1] != 'd') return fail("invalid update signature");
  // The id only allows a clearer error. It proves nothing, as the real proof is the verification
  // with the key.
  if (std::memcmp(sig->data() + 2, key.key_id.data(), 8) != 0)
    return fail("the update was signed with another key");
  std::memcpy(out.signature.data(), sig->data() + 10, crypto_sign_BYTES);
  out.trusted_comment = std::string(ls[2].substr(kTrusted.size()));

  // The trusted comment is bound to the signature by a second signature.
  std::vector<std::uint8_t> bound(out.signature.begin(), out.signature.end());
  // The signed bytes are the 64 of the signature and then the comment without its "trusted
  // comment: " label. A comment taken from another signature therefore fails.
  bound.insert(bound.end(), out.trusted_comment.begin(), out.trusted_comment.end());
  if (crypto_sign_verify_detached(global->data(), bound.data(), bound.size(), key.key.data()) != 0)
    return fail("the update's signature does not verify");
  // The file has not been looked at yet, so the result says only what the signer wrote about it.
  return out;
}

Result<void> verify_minisign(const MinisignKey& key, const MinisignSignature& signature,
                             const std::filesystem::path& file) {
  if (!sodium_ready()) return fail("the signature library failed to start");
  std::ifstream in(file, std::ios::binary);
  if (!in) return fail("cannot read the downloaded update");
  std::vector<std::uint8_t> message;
  crypto_generichash_state state;
  crypto_generichash_init(&state, nullptr, 0, kHashBytes);
  std::vector<char> buffer(1 << 16);
  while (in) {
    in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    // The last, shorter read sets the stream's fail state but still delivers bytes, so the count
    // is used before the loop tests the stream.
    const auto n = static_cast<std::size_t>(in.gcount());
    if (n == 0) break;
    if (signature.hashed)
      crypto_generichash_update(&state, reinterpret_cast<const std::uint8_t*>(buffer.data()), n);
    else
      message.insert(message.end(), buffer.begin(),
                     buffer.begin() + static_cast<std::ptrdiff_t>(n));
  }
  // Reaching the end also leaves the loop; only bad() tells a real read error from it.
  if (in.bad()) return fail("cannot read the downloaded update");
  if (signature.hashed) {
    // The digest takes the message's place, so both kinds share the verification below.
    message.resize(kHashBytes);
    crypto_generichash_final(&state, message.data(), kHashBytes);
  }
  if (crypto_sign_verify_detached(signature.signature.data(), message.data(), message.size(),
                                  key.key.data()) != 0)
    return fail("the update's signature does not verify");
  return {};
}

}  // namespace quorvane::app
