/*
 * Looks up embedded files by key, unpacks them with Brotli and serves them with a content type,
 * trying fallback names when a path has no entry. A warm-up thread unpacks the index page and the
 * files it names in advance. Serving takes the bytes from that warm-up first and unpacks an entry
 * itself when the warm-up has none.
 */
#include "shell/assets.hpp"

#include <brotli/decode.h>

#include <algorithm>
#include <array>
#include <utility>

#include "log/log.hpp"

namespace quorvane::shell {

const AssetEntry* AssetTable::find(std::string_view key) const {
  // The binary search needs the entries sorted by key in byte order; an entry out of place could
  // be missed.
  auto it = std::lower_bound(entries_.begin(), entries_.end(), key,
                             [](const AssetEntry& e, std::string_view k) { return e.key < k; });
  if (it == entries_.end() || it->key != key) return nullptr;
  return &*it;
}

Result<std::vector<std::uint8_t>> AssetTable::read(const AssetEntry& entry) const {
  std::vector<std::uint8_t> out(entry.raw_size);
  std::size_t size = out.size();
  // `size` goes in as the room in `out` and comes back as the bytes written, so a stream that
  // unpacks to less than `raw_size` is refused too.
  const auto status =
      BrotliDecoderDecompress(entry.packed_size, blob_ + entry.offset, &size, out.data());
  if (status != BROTLI_DECODER_RESULT_SUCCESS || size != entry.raw_size) {
    return fail("embedded file " + std::string(entry.key) + " is corrupt");
  }
  return out;
}

Result<Asset> AssetTable::serve(std::string_view path, AssetWarmup* warm) const {
  const std::string p(path);
  // For "/docs" this tries "/docs", "/docs.html", "/docs/index.html" and then "/index.html", so an
  // unknown path gets the index page, not an error.
  const std::array<std::string, 4> candidates = {p, p + ".html", p + "/index.html", "/index.html"};
  auto& logger = log::get("quorvane_lib::shell");
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    if (const AssetEntry* entry = find(candidates[i])) {
      if (warm != nullptr) {
        if (auto made = warm->take(candidates[i]))
          return Asset{candidates[i], content_type_for(candidates[i]), std::move(*made)};
      }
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

// The thread keeps a reference to `table`, which must therefore outlive this object; the
// destructor waits for the thread.
AssetWarmup::AssetWarmup(const AssetTable& table)
    : making_(std::async(std::launch::async, [&table] {
        Files files;
        const AssetEntry* index = table.find("/index.html");
        if (index == nullptr) return files;
        auto html = table.read(*index);
        if (!html) return files;  // serving it again says why
        const std::string_view text(reinterpret_cast<const char*>(html->data()), html->size());
        for (auto& path : local_paths_named_by(text)) {
          const AssetEntry* entry = table.find(path);
          if (entry == nullptr || files.contains(path)) continue;
          // A file that fails to unpack is left out, so serving it reads it again and reports the
          // error.
          if (auto bytes = table.read(*entry)) files.emplace(std::move(path), std::move(*bytes));
        }
        files.emplace("/index.html", std::move(*html));
        return files;
      })) {}

AssetWarmup::~AssetWarmup() {
  if (making_.valid()) making_.wait();
}

std::optional<std::vector<std::uint8_t>> AssetWarmup::take(std::string_view key) {
  // The first call blocks until the whole warm-up is done; get() then leaves the future invalid,
  // so later calls go straight to the map.
  if (making_.valid()) made_ = making_.get();
  auto it = made_.find(key);
  if (it == made_.end()) return std::nullopt;
  // The bytes are moved out, so each warmed file is handed out once; a repeated request unpacks it
  // again.
  auto bytes = std::move(it->second);
  made_.erase(it);
  return bytes;
}

// Returns the src paths before the href ones and keeps duplicates, which the warm-up skips.
std::vector<std::string> local_paths_named_by(std::string_view html) {
  std::vector<std::string> paths;
  for (const std::string_view attribute : {"src=\"", "href=\""}) {
    for (auto at = html.find(attribute); at != std::string_view::npos;
         at = html.find(attribute, at + 1)) {
      // Only a whole attribute name, after HTML's white space: "data-src="
      // names nothing of ours.
      if (at > 0 && std::string_view(" \t\n\r\f").find(html[at - 1]) == std::string_view::npos)
        continue;
      const auto start = at + attribute.size();
      const auto end = html.find('"', start);
      if (end == std::string_view::npos) break;
      const auto value = html.substr(start, end - start);
      // "/x" is ours; "//host/x" is another origin's.
      if (value.size() > 1 && value[0] == '/' && value[1] != '/') paths.emplace_back(value);
    }
  }
  return paths;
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
  // A dot counts only after the last slash: "/v1.2/readme" has its dot at 3 and its slash at 5, so
  // it has no extension.
  if (dot != std::string_view::npos && (slash == std::string_view::npos || dot > slash)) {
    const auto ext = key.substr(dot);
    for (const auto& k : kKinds) {
      if (k.ext == ext) return k.type;
    }
  }
  return "application/octet-stream";
}

}  // namespace quorvane::shell
