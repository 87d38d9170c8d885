#pragma once
// The form in which searches compare text: canonically equivalent spellings
// (NFC, NFD) are one text and case is folded by Unicode's full case folding
// (not the Turkic one), so "Straße" holds "STRASSE", "ΣΊΣΥΦΟΣ.txt" holds
// "σίσυφος" and a name written decomposed holds the same name composed.

#include <string>
#include <string_view>

namespace quorvane::search {

// NFD(full case fold(NFD(text))) as UTF-8: a contains-test on two such
// forms is a canonical caseless substring test. Bytes that are not UTF-8
// become U+FFFD first. ASCII text costs one pass and no conversion.
std::string caseless(std::string_view text);

// Whether every byte of `text` is ASCII.
bool is_ascii(std::string_view text);

// ASCII letters lowered in place, which is `caseless` for ASCII text.
void ascii_lower_in_place(std::string& text);

}  // namespace quorvane::search
