#include "search/name_search.hpp"

#include <unicode/ustring.h>

#include "runtime/utf8.hpp"
#include "search/caseless.hpp"

namespace quorvane::search {

std::string lower_case(std::string_view text) {
  // Most paths are ASCII: lower them without a round trip through UTF-16
  // (for ASCII, lowering and folding are one).
  if (is_ascii(text)) return caseless(text);
  const std::string valid = runtime::lossy_utf8(text);
  UErrorCode status = U_ZERO_ERROR;
  int32_t len16 = 0;
  u_strFromUTF8(nullptr, 0, &len16, valid.data(), static_cast<int32_t>(valid.size()), &status);
  status = U_ZERO_ERROR;
  std::u16string src(static_cast<std::size_t>(len16), u'\0');
  u_strFromUTF8(src.data(), len16, nullptr, valid.data(), static_cast<int32_t>(valid.size()), &status);
  if (U_FAILURE(status)) return valid;
  status = U_ZERO_ERROR;
  const int32_t lowered_len = u_strToLower(nullptr, 0, src.data(), len16, "", &status);
  status = U_ZERO_ERROR;
  std::u16string lowered(static_cast<std::size_t>(lowered_len), u'\0');
  u_strToLower(lowered.data(), lowered_len, src.data(), len16, "", &status);
  if (U_FAILURE(status)) return valid;
  status = U_ZERO_ERROR;
  int32_t len8 = 0;
  u_strToUTF8(nullptr, 0, &len8, lowered.data(), lowered_len, &status);
  status = U_ZERO_ERROR;
  std::string out(static_cast<std::size_t>(len8), '\0');
  u_strToUTF8(out.data(), len8, nullptr, lowered.data(), lowered_len, &status);
  if (U_FAILURE(status)) return valid;
  return out;
}

std::vector<NameHit> search_names(const std::string& root, std::string_view query,
                                  std::uint64_t limit, const WalkOptions& walk_options) {
  std::vector<NameHit> out;
  if (limit == 0) return out;
  // Folded, not lowered: lowering gives a capital sigma before ".txt" a
  // different small letter in a query and in a path, and keeps "ß" apart
  // from "ss".
  const std::string needle = caseless(query);
  std::string lowered;
  walk(root, walk_options, [&](const WalkItem& item) {
    if (out.size() >= limit) return false;
    if (item.error != 0 || item.kind == EntryKind::kDir) return true;
    if (is_ascii(item.relative)) {
      // The common case, without allocating: lower into a reused buffer.
      lowered.assign(item.relative);
      ascii_lower_in_place(lowered);
      if (lowered.find(needle) != std::string::npos)
        out.push_back(
            NameHit{runtime::lossy_utf8(item.path), item.relative, !runtime::is_utf8(item.path)});
      return out.size() < limit;
    }
    std::string relative = runtime::lossy_utf8(item.relative);
    if (caseless(relative).find(needle) != std::string::npos)
      out.push_back(NameHit{runtime::lossy_utf8(item.path), std::move(relative),
                            !runtime::is_utf8(item.path)});
    return out.size() < limit;
  });
  return out;
}

}  // namespace quorvane::search
