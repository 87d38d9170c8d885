#include "shell/assets.hpp"

#include <brotli/decode.h>

#include <algorithm>
#include <array>
#include <utility>

#include "log/log.hpp"

namespace quorvane::shell {

const AssetEntry* AssetTable::find(std::string_view key) const {
  auto it = std::lower_bound(entries_.begin(), entries_.end(), key,
                             [](const AssetEntry& e, std::string_view k) { return e.key < k; });
  if (it == entries_.end() || it->key != key) return nullptr;
  return &*it;
}

Result<std::vector<std::uint8_t>> AssetTable::read(const AssetEntry& entry) const {
  std::vector<std::uint8_t> out(entry.raw_size);
  std::size_t size = out.size();
  const auto status =
      BrotliDecoderDecompress(entry.packed_size, blob_ + entry.offset, &size, out.data());
  if (status != BROTLI_DECODER_RESULT_SUCCESS || size != entry.raw_size) {
    return fail("embedded file " + std::string(entry.key) + " is corrupt");
  }
  return out;
}

Result<Asset> AssetTable::serve(std::string_view path) const {
  const std::string p(path);
  const std::array<std::string, 4> candidates = {p, p + ".html", p + "/index.html", "/index.html"};
  auto& logger = log::get("quorvane_lib::shell");
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    if (const AssetEntry* entry = find(candidates[i])) {
      auto bytes = read(*entry);
      if (!bytes) return tl::unexpected(bytes.error());
      return Asset{candidates[i], content_type_for(candidates[i]), std::move(*bytes)};
    }
    if (i + 1 < candidates.size()) {
      logger.debug("[assets] {} not found, trying {}", candidates[i], candidates[i + 1]);
    }
  }
  return fail("embedded files have no /index.html");
}

std::string_view content_type_for(std::string_view key) {
  struct Kind {
    std::string_view ext, type;
  };
  static constexpr Kind kKinds[] = {
      {".html", "text/html"},        {".js", "text/javascript"}, {".mjs", "text/javascript"},
      {".css", "text/css"},          {".svg", "image/svg+xml"},  {".json", "application/json"},
      {".wasm", "application/wasm"}, {".png", "image/png"},      {".ico", "image/x-icon"},
      {".woff2", "font/woff2"},      {".woff", "font/woff"},     {".ttf", "font/ttf"},
      {".txt", "text/plain"},
  };
  const auto slash = key.rfind('/');
  const auto dot = key.rfind('.');
  if (dot != std::string_view::npos && (slash == std::string_view::npos || dot > slash)) {
    const auto ext = key.substr(dot);
    for (const auto& k : kKinds) {
      if (k.ext == ext) return k.type;
    }
  }
  return "application/octet-stream";
}

}  // namespace quorvane::shell
