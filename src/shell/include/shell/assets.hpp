#pragma once
// The interface's files, compiled into the program as a table of
// Brotli-compressed values keyed by path ("/index.html",
// "/assets/index-kK2uXtuv.js"). The table is generated at build time from
// ui/dist (tools/embed_assets.mjs); nothing here reads the disk.

#include <cstddef>
#include <cstdint>
#include <future>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/result.hpp"

namespace quorvane::shell {

struct AssetEntry {
  std::string_view key;       // "/" + path under the interface folder
  std::uint32_t offset;       // into the table's blob
  std::uint32_t packed_size;  // compressed bytes
  std::uint32_t raw_size;     // bytes once decompressed
};

struct Asset {
  std::string key;  // the key that answered
  std::string_view content_type;
  std::vector<std::uint8_t> bytes;
};

class AssetWarmup;

class AssetTable {
 public:
  // `entries` sorted by key; both spans must outlive the table.
  AssetTable(std::span<const AssetEntry> entries, const unsigned char* blob,
             std::span<const std::string_view> script_hashes)
      : entries_(entries), blob_(blob), script_hashes_(script_hashes) {}

  // The entry under exactly `key`, or null. No normalisation of any kind:
  // "/a/../index.html" is a key or it is not.
  [[nodiscard]] const AssetEntry* find(std::string_view key) const;

  // The file for a request path: the path itself, then path + ".html", then
  // path + "/index.html", then "/index.html"; the first key present answers.
  // Fails only when the table has no "/index.html" or a value is corrupt.
  // With `warm`, a file it made ahead is not decompressed again.
  [[nodiscard]] Result<Asset> serve(std::string_view path, AssetWarmup* warm = nullptr) const;

  // Decompresses one entry.
  [[nodiscard]] Result<std::vector<std::uint8_t>> read(const AssetEntry& entry) const;

  [[nodiscard]] std::span<const AssetEntry> entries() const { return entries_; }
  // "'sha256-<base64>'" for each script of the table.
  [[nodiscard]] std::span<const std::string_view> script_hashes() const { return script_hashes_; }

 private:
  std::span<const AssetEntry> entries_;
  const unsigned char* blob_;
  std::span<const std::string_view> script_hashes_;
};

// The index document and the files it names (its script, its style sheet),
// decompressed ahead on a thread of their own while the web process starts,
// so the page's first requests are answered without waiting on the
// decompressor. Each is handed out once; a reload reads the table again.
class AssetWarmup {
 public:
  // Starts the thread; `table` must outlive the warm-up.
  explicit AssetWarmup(const AssetTable& table);
  ~AssetWarmup();
  AssetWarmup(const AssetWarmup&) = delete;
  AssetWarmup& operator=(const AssetWarmup&) = delete;

  // The bytes of `key` made ahead and not yet taken; waits for the thread
  // the first time. Nothing for a key it did not make.
  [[nodiscard]] std::optional<std::vector<std::uint8_t>> take(std::string_view key);

 private:
  using Files = std::map<std::string, std::vector<std::uint8_t>, std::less<>>;
  std::future<Files> making_;
  Files made_;
};

// The local paths ("/assets/index-x.js") that a document's src= and then its
// href= attributes name; other addresses are not ours to warm.
std::vector<std::string> local_paths_named_by(std::string_view html);

// "text/html", "text/javascript", ... by the key's extension;
// "application/octet-stream" for anything unknown.
std::string_view content_type_for(std::string_view key);

// The table built from ui/dist, linked into the program.
AssetTable embedded_assets();

}  // namespace quorvane::shell
