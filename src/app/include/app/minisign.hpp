#pragma once
// Signature checks of downloaded releases: minisign's format (Ed25519; the
// signed data is hashed with BLAKE2b-512 first unless the signature is of
// the older unhashed kind), verified with libsodium.

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "runtime/result.hpp"

namespace quorvane::app {

struct MinisignKey {
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 32> key{};
};

// Accepts the public key file's text, its key line alone, or the file's
// text in base64 (how a configuration carries it on one line).
[[nodiscard]] Result<MinisignKey> parse_minisign_key(std::string_view text);

// A .minisig file's signature and its trusted comment.
struct MinisignSignature {
  bool hashed = true;  // over the BLAKE2b-512 hash of the file, not its bytes
  std::array<std::uint8_t, 64> signature{};
  std::string trusted_comment;
};

// Reads `text` (a .minisig file's text) made with `key` and checks the
// trusted comment's own signature, so the comment can be believed before
// any file is fetched. Fails on another key, a damaged text or a comment
// the key did not sign.
[[nodiscard]] Result<MinisignSignature> read_minisign(const MinisignKey& key,
                                                      std::string_view text);

// Checks the signature over the bytes of `file`. Reads the file once.
[[nodiscard]] Result<void> verify_minisign(const MinisignKey& key,
                                           const MinisignSignature& signature,
                                           const std::filesystem::path& file);

}  // namespace quorvane::app
