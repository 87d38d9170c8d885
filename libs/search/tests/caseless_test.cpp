// The canonical caseless form that the searches compare.

#include "search/caseless.hpp"

#include <gtest/gtest.h>

namespace quorvane::search {
namespace {

// Runs a table of texts through caseless() and compares each result byte for byte with a
// spelled-out form. Some literals are split, as in "\xC3\x9F" "e", because a hex escape swallows
// every hex digit after it and would take the e as part of the number.
TEST(Caseless, FoldsFullyAndDecomposes) {
  const struct {
    const char* what;
    std::string text, form;
  } kCases[] = {
      {"ASCII lowers and nothing else", "ReadMe.MD [x]*", "readme.md [x]*"},
      {"sharp s folds to two letters",
       "Stra\xC3\x9F"
       "e",
       "strasse"},
      {"capital sharp s too", "\xE1\xBA\x9E", "ss"},
      {"final and medial sigma fold alike", "\xCE\xA3\xCE\x91\xCE\xA3.txt \xCF\x83\xCE\xB1\xCF\x82",
       "\xCF\x83\xCE\xB1\xCF\x83.txt \xCF\x83\xCE\xB1\xCF\x83"},
      {"dotted capital I keeps its dot (not the Turkic folding)", "\xC4\xB0z", "i\xCC\x87z"},
      {"dotless small i stays itself", "\xC4\xB1z", "\xC4\xB1z"},
      {"composed and decomposed spellings meet", "CAF\xC3\x89 cafe\xCC\x81",
       "cafe\xCC\x81 cafe\xCC\x81"},
      {"marks in canonical order", "a\xCC\x81\xCC\xA3", "a\xCC\xA3\xCC\x81"},
      {"Kelvin sign and ligature", "\xE2\x84\xAA \xEF\xAC\x81le", "k file"},
      {"CJK and emoji unchanged", "\xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x98\x80",
       "\xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x98\x80"},
      {"bytes that are not UTF-8 become U+FFFD", "A\xFF", "a\xEF\xBF\xBD"},
  };
  // Streaming the description into the check names the row that failed, and EXPECT rather than
  // ASSERT lets the remaining rows run.
  for (const auto& c : kCases) EXPECT_EQ(caseless(c.text), c.form) << c.what;
}

}  // namespace
}  // namespace quorvane::search
