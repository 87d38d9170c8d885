#include "search/caseless.hpp"

#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

#include <algorithm>

#include "runtime/utf8.hpp"

namespace quorvane::search {

bool is_ascii(std::string_view text) {
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

void ascii_lower_in_place(std::string& text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
}

std::string caseless(std::string_view text) {
  // ASCII is its own NFD, and full folding of it is lowering.
  if (is_ascii(text)) {
    std::string out(text);
    ascii_lower_in_place(out);
    return out;
  }
  const std::string valid = runtime::lossy_utf8(text);
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
  if (U_FAILURE(status)) return valid;
  // Decomposed before folding: folding a precomposed letter and its
  // decomposed spelling can differ (U+0345 under a vowel), and after it,
  // since folding can undo the canonical order of marks.
  icu::UnicodeString u = nfd->normalize(icu::UnicodeString::fromUTF8(icu::StringPiece(
                                            valid.data(), static_cast<int32_t>(valid.size()))),
                                        status);
  u.foldCase(U_FOLD_CASE_DEFAULT);
  u = nfd->normalize(u, status);
  if (U_FAILURE(status)) return valid;
  std::string out;
  u.toUTF8String(out);
  return out;
}

}  // namespace quorvane::search
