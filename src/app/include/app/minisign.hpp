#pragma once
// Signature checks of downloaded releases: minisign's format (Ed25519; the
// signed data is hashed with BLAKE2b-512 first unless the signature is of
// the older unhashed kind), verified with libsodium.

#include <array>
#include <cstdint>
#include <filesystem>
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

// Checks `signature` (a .minisig file's text) over the bytes of `file`,
// and the trusted comment's own signature. Reads the file once.
[[nodiscard]] Result<void> verify_minisign(const MinisignKey& key, std::string_view signature,
                                           const std::filesystem::path& file);

}  // namespace quorvane::app
