/*
 * Fixes the JSON form of the command types. The table tests push each input through parse, decode,
 * encode and dump, then compare one string: the rewritten JSON, or the decoder's error text. Since
 * both outcomes share that string, accepted and refused inputs sit side by side in one table. The
 * last test starts from C++ values instead and checks the encoder alone.
 */
#include <gtest/gtest.h>

#include "commands/git_types.hpp"
#include "commands/mcp_types.hpp"
#include "commands/terminal_types.hpp"
#include "commands/wire_types.hpp"

namespace quorvane::commands {
namespace {

struct Case {
  const char* input;
  const char* result;  // the value written back, or the decoder's error
};

// `T` cannot be deduced from the argument, so callers name it. A failed parse also comes back as
// text, so a typo in a table shows up as a mismatch against the expected string.
template <class T>
std::string round_trip(const char* input) {
  auto parsed = json::parse(input);
  if (!parsed) return "<bad test input>";
  auto decoded = json::decode<T>(*parsed);
  if (!decoded) return decoded.error().text;
  return json::dump(json::encode(*decoded));
}

TEST(Codecs, SearchScopeIsTaggedByKind) {
  // Keys are rewritten with the tag first, whatever their order in the input, and an unknown key
  // such as `extra` is dropped without an error.
  const Case cases[] = {
      {R"({"kind":"global"})", R"({"kind":"global"})"},
      {R"({"kind":"workspace","workspace_id":"w1"})",
       R"({"kind":"workspace","workspace_id":"w1"})"},
      {R"({"cwd":"/tmp","kind":"directory"})", R"({"kind":"directory","cwd":"/tmp"})"},
      {R"({"kind":"global","extra":1})", R"({"kind":"global"})"},
      {R"({"kind":"workspace"})", "missing field `workspace_id`"},
      {R"({"workspace_id":"w1"})", "missing field `kind`"},
      {R"({"kind":"Global"})",
       "unknown variant `Global`, expected one of `workspace`, `directory`, `global`"},
      {R"("global")",
       R"(invalid type: string "global", expected internally tagged enum SearchScope)"},
  };
  for (const auto& c : cases) EXPECT_EQ(round_trip<SearchScope>(c.input), c.result) << c.input;
}

TEST(Codecs, DiffBaseNamesOrOneKeyObject) {
  // Input and output may differ: `{"Head":null}` is accepted but written back as the bare name. A
  // variant with a payload has no bare form, so `"AgainstBase"` alone is refused.
  const Case cases[] = {
      {R"("Staged")", R"("Staged")"},
      {R"("Unstaged")", R"("Unstaged")"},
      {R"("Head")", R"("Head")"},
      {R"({"Head":null})", R"("Head")"},
      {R"({"AgainstBase":"main"})", R"({"AgainstBase":"main"})"},
      {R"("AgainstBase")", R"(invalid type: string "AgainstBase", expected newtype variant)"},
      {R"({"AgainstBase":5})", "invalid type: integer `5`, expected a string"},
      {R"("staged")",
       "unknown variant `staged`, expected one of `Staged`, `Unstaged`, `Head`, `AgainstBase`"},
      {R"({"Staged":"x"})", R"(invalid type: string "x", expected unit variant)"},
      {"[]", "invalid type: sequence, expected enum DiffBase"},
  };
  for (const auto& c : cases) EXPECT_EQ(round_trip<DiffBase>(c.input), c.result) << c.input;
}

TEST(Codecs, MergeStrategyAndShellAreCaseSensitiveNames) {
  EXPECT_EQ(round_trip<MergeStrategy>(R"("Squash")"), R"("Squash")");
  EXPECT_EQ(round_trip<MergeStrategy>(R"("squash")"),
            "unknown variant `squash`, expected one of `Squash`, `Merge`, `Rebase`");
  EXPECT_EQ(round_trip<Shell>(R"("pwsh")"), R"("pwsh")");
  EXPECT_EQ(round_trip<Shell>(R"("zsh")"),
            "unknown variant `zsh`, expected one of `pwsh`, `cmd`, `wsl`, `bash`, `other`");
}

TEST(Codecs, UsizeIsAnUnsignedCount) {
  // 18446744073709551615 is 2^64 - 1; a detour through a double would round it to 2^64. A negative
  // integer is refused as a bad value, a fraction or a string as a bad type.
  const Case cases[] = {
      {"0", "0"},
      {"18446744073709551615", "18446744073709551615"},
      {"-1", "invalid value: integer `-1`, expected usize"},
      {"1.5", "invalid type: floating point `1.5`, expected usize"},
      {R"("3")", R"(invalid type: string "3", expected usize)"},
  };
  for (const auto& c : cases) EXPECT_EQ(round_trip<Usize>(c.input), c.result) << c.input;
}

// Records write every field in declaration order, an empty optional as null.
TEST(Codecs, RecordsKeepFieldOrderAndWriteNulls) {
  PrStatusInfo pr{7, "Fix", "OPEN", "https://example.invalid/7", std::nullopt};
  EXPECT_EQ(
      json::dump(json::encode(pr)),
      R"({"number":7,"title":"Fix","state":"OPEN","url":"https://example.invalid/7","reviewDecision":null})");
  McpServerStatus status{};
  status.id = "s";
  status.stderr_line_count = Usize{3};
  const std::string text = json::dump(json::encode(status));
  // The fragment ends with the closing brace, so `stderr_line_count` must come last in its object,
  // while the fields before `pid` stay free to change.
  EXPECT_EQ(text.find(R"("pid":null,"last_error":null,"stderr_line_count":3)") != std::string::npos,
            true)
      << text;
}

}  // namespace
}  // namespace quorvane::commands
